#pragma once
// Checks the detached signature that the update server publishes beside every setup
// file ("<setup>.sig", Base64 of the signature over the whole file) against the
// pinned public key: Ed25519, or RSA (2048 bits or more) with PSS padding and SHA-256.
#include <QString>

namespace zl24 {

enum class SignatureState {
    Valid,        // made by the pinned key over exactly this file
    Missing,      // no signature file beside the setup
    Invalid,      // unreadable, damaged, made by another key, or the file was changed
    BadKey,       // the pinned key cannot be used
    Unreadable,   // the setup itself cannot be read
};

// Name of the signature file of a setup file.
QString SignatureFileOf(const QString& setupFile);

// Verifies setupFile with its signature file against publicKeyPem (SubjectPublicKeyInfo in PEM).
SignatureState VerifySetupSignature(const QString& setupFile, const QByteArray& publicKeyPem);
// The same with the signature in signatureFile (a download not yet under its name).
SignatureState VerifySetupSignature(const QString& setupFile, const QString& signatureFile,
                                    const QByteArray& publicKeyPem);

// The German explanation for the user of why a setup is not started.
QString SignatureStateText(SignatureState state, const QString& setupFile);

}  // namespace zl24
