// A throw-away self-signed certificate for 127.0.0.1, written as PEM files for a TLS test page.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace velmar::testing {

// Paths of the PEM files the constructor writes into the given folder. Nothing else of the
// certificate or key is kept.
struct SelfSignedCertificate {
    std::string certPath;
    std::string keyPath;

    explicit SelfSignedCertificate(const std::string& pasta)
        : certPath(pasta + "/cert.pem"), keyPath(pasta + "/key.pem") {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* x = X509_new();
        if (!key || !x)
            throw std::runtime_error("openssl");
        // The version field counts from zero, so 2 makes an X.509 v3 certificate.
        X509_set_version(x, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
        X509_gmtime_adj(X509_getm_notBefore(x), 0);
        // Valid from now for 3600 seconds, one hour.
        X509_gmtime_adj(X509_getm_notAfter(x), 3600);
        X509_set_pubkey(x, key);
        X509_NAME* nome = X509_get_subject_name(x);
        X509_NAME_add_entry_by_txt(nome, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        // Issuer equal to subject, and signed with the certificate's own key using SHA-256, make
        // it self-signed.
        X509_set_issuer_name(x, nome);
        X509_sign(x, key, EVP_sha256());
        FILE* f = std::fopen(certPath.c_str(), "wb");
        PEM_write_X509(f, x);
        std::fclose(f);
        f = std::fopen(keyPath.c_str(), "wb");
        // The null cipher writes the key unencrypted, so no passphrase is needed to load it.
        PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(f);
        // Both objects are freed once written. Only the two files remain.
        X509_free(x);
        EVP_PKEY_free(key);
    }
};

} // namespace velmar::testing
