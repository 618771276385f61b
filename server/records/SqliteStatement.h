// One prepared SQL statement: binds parameters, steps through rows, reads columns; finalised on destruction.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace velmar {

class SqliteStatement {
public:
    // Prepares sql on db; throws SqliteError naming the statement when it does not compile.
    SqliteStatement(sqlite3* db, std::string_view sql);
    // An empty statement, to be assigned a prepared one later.
    SqliteStatement() = default;
    ~SqliteStatement();
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Parameters are numbered from 1, or found by name (":dataIni"). Texts are copied by the engine.
    void bind(int index, std::int64_t value);
    void bind(int index, std::string_view text);
    void bindNull(int index);
    int parameterIndex(const char* name) const;

    // Runs one step: true when a row is ready, false when the statement is done. Throws SqliteError.
    bool step();
    // Makes the statement ready to run again and clears its bindings.
    void reset();

    int columnCount() const;
    const char* columnName(int column) const;
    // The declared type of a result column ("INTEGER", "DATETIME", ...), empty for an expression.
    std::string columnDeclaredType(int column) const;
    bool columnIsNull(int column) const;
    std::int64_t columnInt(int column) const;
    // The column's bytes as stored (NULL gives an empty text).
    std::string columnText(int column) const;
    // The same bytes without a copy; valid until the next step or reset.
    std::string_view columnView(int column) const;

private:
    [[noreturn]] void fail(const char* what, int rc) const;

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

} // namespace velmar
