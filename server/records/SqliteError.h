// A failure reported by the SQL engine or by a record file check, with the file and what failed.
#pragma once

#include <stdexcept>
#include <string>

namespace velmar {

class SqliteError : public std::runtime_error {
public:
    explicit SqliteError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace velmar
