/*
 * Decides whether a setup carries a signature made with the private half of a given public key,
 * and answers with one state. The checks run in a fixed order: key, signature file, setup, then
 * the cryptographic check, and the first that fails sets the answer. So an unusable key is
 * reported even when the signature is missing too. OpenSSL objects are held in smart pointers,
 * which frees them on the many early returns.
 */
#include "base/update_signature.h"

#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>

namespace zl24 {

namespace {

struct KeyFree { void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); } };
struct BioFree { void operator()(BIO* b) const { BIO_free(b); } };
struct MdCtxFree { void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); } };

// Caps what is read into memory. An Ed25519 signature is 64 bytes, or 88 Base64 characters; one
// from a 4096-bit RSA key is 512 bytes, or 684 characters.
constexpr qint64 kMaxSignatureFile = 16 * 1024;

std::unique_ptr<EVP_PKEY, KeyFree> LoadKey(const QByteArray& pem)
{
    // The BIO reads the bytes of pem in place without copying them, so pem must outlive it. Text
    // without a readable public key gives null.
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    if (!bio)
        return nullptr;
    return std::unique_ptr<EVP_PKEY, KeyFree>(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
}

// The signature file's Base64 text, blanks and line breaks allowed; empty when it is no Base64.
QByteArray DecodeSignature(const QByteArray& text)
{
    QByteArray compact;
    compact.reserve(text.size());
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            compact.append(c);
    // With this flag a foreign character makes the whole text fail; by default Qt would skip it
    // and decode the rest.
    const auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

}  // namespace

QString SignatureFileOf(const QString& setupFile) { return setupFile + QStringLiteral(".sig"); }

SignatureState VerifySetupSignature(const QString& setupFile, const QByteArray& publicKeyPem)
{
    return VerifySetupSignature(setupFile, SignatureFileOf(setupFile), publicKeyPem);
}

SignatureState VerifySetupSignature(const QString& setupFile, const QString& signatureFile,
                                    const QByteArray& publicKeyPem)
{
    auto key = LoadKey(publicKeyPem);
    if (!key)
        return SignatureState::BadKey;
    const int type = EVP_PKEY_get_base_id(key.get());
    const bool rsa = type == EVP_PKEY_RSA || type == EVP_PKEY_RSA_PSS;
    // A 1024-bit RSA key or an elliptic curve key for ECDSA, for example, ends here.
    if (type != EVP_PKEY_ED25519 && !(rsa && EVP_PKEY_get_bits(key.get()) >= 2048))
        return SignatureState::BadKey;

    QFile sigFile(signatureFile);
    if (!sigFile.exists())
        return SignatureState::Missing;
    if (!sigFile.open(QIODevice::ReadOnly) || sigFile.size() > kMaxSignatureFile)
        return SignatureState::Invalid;
    const QByteArray signature = DecodeSignature(sigFile.readAll());
    if (signature.isEmpty())
        return SignatureState::Invalid;

    // The whole file at once: Ed25519 signs the message itself, not a digest of it.
    QFile setup(setupFile);
    if (!setup.open(QIODevice::ReadOnly))
        return SignatureState::Unreadable;
    const qint64 size = setup.size();
    const uchar* data = nullptr;
    QByteArray small;
    if (size > 0) {
        // Mapping avoids copying a large setup into memory; where it fails, the file is read
        // whole. Both setup and small must live until the verification below, because data points
        // into one of them.
        data = setup.map(0, size);
        if (!data) {
            small = setup.readAll();
            if (small.size() != size)
                return SignatureState::Unreadable;
            data = reinterpret_cast<const uchar*>(small.constData());
        }
    }
    // An empty setup has nothing to map, so the verifier gets a valid address with length 0.
    static const uchar empty = 0;
    if (!data)
        data = &empty;

    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx)
        return SignatureState::Invalid;
    EVP_PKEY_CTX* pctx = nullptr;
    if (rsa) {
        // pctx belongs to ctx and is not freed here. The automatic salt length is recovered from
        // the signature during verification, so the signer may have used any length.
        if (EVP_DigestVerifyInit(ctx.get(), &pctx, EVP_sha256(), nullptr, key.get()) != 1 ||
            EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) != 1 ||
            EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, EVP_sha256()) != 1 ||
            EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_AUTO) != 1)
            return SignatureState::BadKey;
    } else if (EVP_DigestVerifyInit(ctx.get(), &pctx, nullptr, nullptr, key.get()) != 1) {
        return SignatureState::BadKey;
    }
    // Ed25519 needs this one-shot call; it does not support separate update and final steps.
    const int rc = EVP_DigestVerify(ctx.get(), reinterpret_cast<const uchar*>(signature.constData()),
                                    size_t(signature.size()), data, size_t(size));
    // 0 means a signature that does not match, a negative value an error; both count as Invalid.
    return rc == 1 ? SignatureState::Valid : SignatureState::Invalid;
}

QString SignatureStateText(SignatureState state, const QString& setupFile)
{
    const QString name = QFileInfo(setupFile).fileName();
    switch (state) {
    case SignatureState::Valid:
        return {};
    case SignatureState::Missing:
        return QStringLiteral("Das Update [%1] wird nicht installiert: die Signatur des Setups fehlt, "
                              "seine Herkunft kann nicht geprüft werden.").arg(name);
    case SignatureState::Invalid:
        return QStringLiteral("Das Update [%1] wird nicht installiert: die Signatur des Setups ist nicht gültig. "
                              "Die Datei wurde verändert oder stammt nicht vom Hersteller.").arg(name);
    case SignatureState::BadKey:
        return QStringLiteral("Das Update [%1] wird nicht installiert: der eingestellte Schlüssel zur Prüfung "
                              "der Signatur ist nicht verwendbar.").arg(name);
    case SignatureState::Unreadable:
        return QStringLiteral("Das Update [%1] wird nicht installiert: die Datei kann nicht gelesen werden.").arg(name);
    }
    return {};
}

}  // namespace zl24
