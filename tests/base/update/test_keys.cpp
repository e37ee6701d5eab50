/*
 * Makes a key pair with OpenSSL, hands out its public half as PEM and signs byte arrays with the
 * private half; both come from the one EVP_PKEY created in the constructor, so a signature file
 * verifies with the PEM of the same object only.
 */
#include "base/update/test_keys.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <stdexcept>

namespace zl24::test {

struct TestSigningKey::Impl {
    Kind kind;
    EVP_PKEY* key = nullptr;
};

TestSigningKey::TestSigningKey(Kind kind, int rsaBits) : d(std::make_unique<Impl>())
{
    d->kind = kind;
    d->key = kind == Kind::Ed25519 ? EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")
                                   : EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(rsaBits));
    if (!d->key)
        throw std::runtime_error("test key not made");
}

TestSigningKey::~TestSigningKey() { EVP_PKEY_free(d->key); }

QByteArray TestSigningKey::publicKeyPem() const
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, d->key);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    // Copied before BIO_free, as data points into the BIO's own memory.
    QByteArray pem(data, int(n));
    BIO_free(bio);
    return pem;
}

QByteArray TestSigningKey::signatureFile(const QByteArray& data) const
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_PKEY_CTX* pctx = nullptr;
    bool ok = false;
    if (d->kind == Kind::Ed25519) {
        // Ed25519 hashes by itself, so OpenSSL wants no digest named here.
        ok = EVP_DigestSignInit(ctx, &pctx, nullptr, nullptr, d->key) == 1;
    } else {
        ok = EVP_DigestSignInit(ctx, &pctx, EVP_sha256(), nullptr, d->key) == 1;
        // Possible only after the init, which fills pctx. RsaPkcs1 skips this and keeps OpenSSL's
        // default RSA padding.
        if (ok && d->kind == Kind::RsaPss)
            ok = EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) == 1 &&
                 EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST) == 1;
    }
    size_t len = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(data.constData());
    // With a null buffer only the size is asked for: 64 bytes for Ed25519, 256 for RSA with 2048
    // bits.
    ok = ok && EVP_DigestSign(ctx, nullptr, &len, in, size_t(data.size())) == 1;
    QByteArray sig(qsizetype(len), '\0');
    ok = ok && EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len, in, size_t(data.size())) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok)
        throw std::runtime_error("test signature not made");
    sig.resize(qsizetype(len));
    return sig.toBase64() + "\n";
}

}  // namespace zl24::test
