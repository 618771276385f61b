// A self-signed ECDSA P-256 certificate made with OpenSSL.
#include "SelfSignedCertificate.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace velmar::net {

namespace {

// Binds an OpenSSL free function to unique_ptr, so every object made below is released when a
// later check throws.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

void check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("certificado autoassinado: falha em ") + what);
}

// The certificate is both issuer and subject in the context, as it signs itself; "hash" for the
// subject key identifier is computed from that certificate's own public key.
void extend(X509* cert, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    // The message names the config text, so an address that is not valid IP text surfaces here as
    // the thrown error.
    check(ext != nullptr, value.c_str());
    const bool added = X509_add_ext(cert, ext, -1) == 1;
    // Freed whether or not adding worked; the certificate holds its own copy once added.
    X509_EXTENSION_free(ext);
    check(added, "X509_add_ext");
}

std::string text(BIO* bio) {
    char* data = nullptr;
    // The memory BIO holds no terminating NUL, so the string is built from the reported length.
    const long n = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(n));
}

} // namespace

SelfSignedCertificate SelfSignedCertificate::make(const std::string& commonName,
                                                  const std::vector<std::string>& names,
                                                  const std::vector<std::string>& addresses, int days) {
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "EVP_EC_gen");
    Certificate cert(X509_new());
    check(cert != nullptr, "X509_new");
    // The value 2 means X.509 version 3, the version that may carry the extensions added below.
    check(X509_set_version(cert.get(), 2) == 1, "X509_set_version");
    // A random 127-bit serial: two certificates made on one machine never share issuer and serial.
    std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>> serial(BN_new());
    check(serial && BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1, "BN_rand");
    check(BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) != nullptr, "serial");
    // A minute back, for clients whose clock runs a little behind.
    check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60) != nullptr, "notBefore");
    // Days are turned into seconds in a long: 365 days gives 31,536,000 seconds after now.
    check(X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(days) * 24 * 3600) != nullptr,
          "notAfter");
    check(X509_set_pubkey(cert.get(), key.get()) == 1, "X509_set_pubkey");
    X509_NAME* name = X509_get_subject_name(cert.get());
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                                     0) == 1,
          "CN");
    // Issuer equal to subject is what makes the certificate self-signed.
    check(X509_set_issuer_name(cert.get(), name) == 1, "issuer");
    std::string altNames;
    for (const auto& n : names)
        altNames += (altNames.empty() ? "DNS:" : ",DNS:") + n;
    for (const auto& a : addresses)
        altNames += (altNames.empty() ? "IP:" : ",IP:") + a;
    // With no names and no addresses, the certificate has no subject alternative name extension at
    // all.
    if (!altNames.empty())
        extend(cert.get(), NID_subject_alt_name, altNames);
    extend(cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    extend(cert.get(), NID_key_usage, "critical,digitalSignature");
    extend(cert.get(), NID_ext_key_usage, "serverAuth");
    extend(cert.get(), NID_subject_key_identifier, "hash");
    // Signing comes after every field and extension, since the signature covers them all.
    check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "X509_sign");

    SelfSignedCertificate out;
    Bio certBio(BIO_new(BIO_s_mem()));
    check(certBio && PEM_write_bio_X509(certBio.get(), cert.get()) == 1, "PEM_write_bio_X509");
    out.certificatePem = text(certBio.get());
    Bio keyBio(BIO_new(BIO_s_mem()));
    // No cipher and no passphrase, so the key text is written unencrypted.
    check(keyBio &&
              PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "PEM_write_bio_PrivateKey");
    out.keyPem = text(keyBio.get());
    return out;
}

} // namespace velmar::net
