// The reply of a processing page (or of the central server on its behalf): one or more JSON objects
// in a row naming a controller, a relay, a relay time, a text and a text time.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmar {

// A reply that cannot be carried out; what() says why (the whole body when it is not JSON objects).
class InvalidReply : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ClientReply {
    std::string metodo;      // "comando", "textoPadrao", anything else: only the log record
    std::string numeroSerie; // controller to drive; empty: the default controller
    int nRele = 0;
    int releTempo = 0;
    std::string texto;
    int txttempo = 2000; // display time in milliseconds
    // Set when the reply carried "ERRO": its text, to be shown instead of executing anything. The
    // reading stopped there, so numeroSerie is what had been read up to that key.
    std::optional<std::string> erro;
};

// Reads a reply body (UTF-8). The body is a sequence of JSON objects, each starting where the
// previous one ended (blanks between and after them are skipped); the pairs are taken in order, a
// later key overriding an earlier one, until "ERRO" ends the reading. Throws InvalidReply when a
// step reads no object (its message is then the whole body) or when "nRele", "releTempo" or
// "txttempo" is not a JSON number that fits a 32-bit integer. An empty body gives the defaults.
ClientReply parseClientReply(std::string_view body);

} // namespace velmar
