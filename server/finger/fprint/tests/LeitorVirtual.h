// libfprint's virtual reader with storage, driven over its socket the way a finger would be: one
// connection per command, acknowledged by the reader closing it once an operation has taken it.
#pragma once

#include <chrono>
#include <string>

namespace velmar::testing {

class LeitorVirtual {
public:
    // Points libfprint at a socket in pasta and keeps it to its virtual reader with storage; set before
    // libfprint first enumerates readers (process environment).
    explicit LeitorVirtual(const std::string& pasta);

    // Sends one command ("SCAN dedo-1", "RETRY 0", "ERROR 0", "UNPLUG", "INSERT dedo-1") and waits until
    // the reader has taken it. The socket appears only once the reader is open, so connecting is retried
    // until the deadline. False (with erro set) when the deadline passed first.
    bool envia(const std::string& comando, std::chrono::milliseconds prazo = std::chrono::seconds(10));

    const std::string& socket() const { return socket_; }
    const std::string& erro() const { return erro_; }

private:
    std::string socket_;
    std::string erro_;
};

} // namespace velmar::testing
