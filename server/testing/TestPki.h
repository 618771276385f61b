// A throw-away certificate authority for TLS tests: its certificate, and server certificates it signs
// for the names and addresses a test asks for, all as PEM text in memory.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace velmar::testing {

// Creates an in-memory P-256 certificate authority that signs itself, then issue makes a fresh
// P-256 key and a certificate for the subject alternative names asked for, signed with the
// authority's key, and returns both as PEM. fill sets the fields every certificate shares, extend
// adds one extension, and pem and text turn OpenSSL objects into strings. Each certificate is
// valid from a minute before creation to an hour after. The authority has serial 1 and issued
// certificates get 2, 3 and so on.
struct KeyAndCertificate {
    std::string certificatePem;
    std::string keyPem;
};

class TestPki {
public:
    // Either allocation failing throws before anything is filled or signed.
    TestPki() : caKey_(EVP_EC_gen("P-256"), EVP_PKEY_free), caCert_(X509_new(), X509_free) {
        if (!caKey_ || !caCert_)
            throw std::runtime_error("openssl: CA");
        fill(caCert_.get(), caKey_.get(), "Teste CA", 1);
        // Issuer equal to its own subject makes the authority self-signed; it is set before
        // X509_sign because the signature covers it.
        X509_set_issuer_name(caCert_.get(), X509_get_subject_name(caCert_.get()));
        extend(caCert_.get(), caCert_.get(), NID_basic_constraints, "critical,CA:TRUE");
        extend(caCert_.get(), caCert_.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
        X509_sign(caCert_.get(), caKey_.get(), EVP_sha256());
        caPem_ = pem(caCert_.get());
    }

    const std::string& authorityPem() const { return caPem_; }

    // subjectAltNames as OpenSSL writes them: "IP:127.0.0.1,DNS:localhost".
    KeyAndCertificate issue(const std::string& subjectAltNames) const {
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
        std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
        // serial_ is mutable so const issue can count: the first certificate issued gets 2.
        fill(cert.get(), key.get(), "servidor de teste", ++serial_);
        X509_set_issuer_name(cert.get(), X509_get_subject_name(caCert_.get()));
        // A subjectAltNames string that OpenSSL cannot parse makes extend throw.
        extend(cert.get(), caCert_.get(), NID_subject_alt_name, subjectAltNames);
        extend(cert.get(), caCert_.get(), NID_ext_key_usage, "serverAuth");
        X509_sign(cert.get(), caKey_.get(), EVP_sha256());
        KeyAndCertificate out;
        out.certificatePem = pem(cert.get());
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
        // The private key is written unencrypted (no cipher, no passphrase).
        PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        out.keyPem = text(bio.get());
        return out;
    }

private:
    static void fill(X509* cert, EVP_PKEY* key, const char* commonName, long serial) {
        // Version value 2 means X.509 v3, which extensions require.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
        // notBefore is set 60 seconds in the past, so a check made right after issuing is already
        // inside the validity window.
        X509_gmtime_adj(X509_getm_notBefore(cert), -60);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    }
    static void extend(X509* cert, X509* issuer, int nid, const std::string& value) {
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        // Passing the issuer lets extensions that refer to it resolve against the signing
        // certificate.
        X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
        if (!ext)
            throw std::runtime_error("openssl: extension " + value);
        // X509_add_ext adds a copy, so the original is freed here.
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    static std::string text(BIO* bio) {
        char* data = nullptr;
        // data points into the BIO's own buffer, so it is copied into the string before the caller
        // frees the BIO.
        const long n = BIO_get_mem_data(bio, &data);
        return std::string(data, static_cast<std::size_t>(n));
    }
    static std::string pem(X509* cert) {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
        PEM_write_bio_X509(bio.get(), cert);
        return text(bio.get());
    }

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> caKey_;
    std::unique_ptr<X509, decltype(&X509_free)> caCert_;
    std::string caPem_;
    mutable long serial_ = 1;
};

} // namespace velmar::testing
