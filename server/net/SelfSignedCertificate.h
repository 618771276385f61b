// A certificate the server signs for itself (ECDSA P-256, SHA-256), so that TLS works before an
// operator installs one: a client checks it by its fingerprint instead of by an authority.
#pragma once

#include <string>
#include <vector>

namespace velmar::net {

struct SelfSignedCertificate {
    std::string certificatePem;
    std::string keyPem; // PKCS#8, unencrypted: whoever writes it must keep the file private

    // For commonName, valid from now for days; names go into the subject alternative names as DNS
    // names, addresses (IPv4 or IPv6 text) as IP addresses. Throws std::runtime_error when OpenSSL
    // fails or an address is not one.
    static SelfSignedCertificate make(const std::string& commonName, const std::vector<std::string>& names,
                                      const std::vector<std::string>& addresses, int days);
};

} // namespace velmar::net
