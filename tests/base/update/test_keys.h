#pragma once
// Key pairs made at test time, to sign test setups as the update server's publisher would.
#include <QByteArray>
#include <memory>

namespace zl24::test {

class TestSigningKey {
public:
    enum class Kind { Ed25519, RsaPss, RsaPkcs1 };   // RsaPkcs1: an RSA key that signs without PSS
    explicit TestSigningKey(Kind kind, int rsaBits = 2048);
    ~TestSigningKey();

    QByteArray publicKeyPem() const;
    // The signature file's content for data: Base64 of the signature.
    QByteArray signatureFile(const QByteArray& data) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace zl24::test
