// One open SQLite database file: opening, plain statements and preparing; closed on destruction.
#pragma once

#include "SqliteStatement.h"

#include <string>
#include <string_view>

struct sqlite3;

namespace velmar {

class SqliteDatabase {
public:
    enum class Mode { ReadWrite, ReadOnly };
    // Shared: the engine locks around every call, so threads may share the connection. Guarded: the
    // owner lets one thread at a time use the connection and its statements, and the engine takes no
    // locks of its own (a query reading many columns of many rows spends much of its time in them).
    enum class Locking { Shared, Guarded };
    // Opens the database file at path (read-write: created when missing); throws SqliteError.
    explicit SqliteDatabase(const std::string& path, Mode mode = Mode::ReadWrite,
                            Locking locking = Locking::Shared);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Runs one or more statements that return nothing of interest; throws SqliteError.
    void exec(std::string_view sql);
    SqliteStatement prepare(std::string_view sql);
    // The first column of the first row of a one-row query, as an integer (0 when there is no row).
    std::int64_t queryInt(std::string_view sql);
    // The same as text.
    std::string queryText(std::string_view sql);
    // Reads every page of the file and answers "ok", or the first damage found (the engine's error text
    // when it cannot even read that far). Never throws for damage: the caller decides what it refuses.
    std::string quickCheck();

    const std::string& path() const { return path_; }
    sqlite3* handle() { return db_; }

private:
    std::string path_;
    sqlite3* db_ = nullptr;
};

} // namespace velmar
