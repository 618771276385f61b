// One open SQLite database file.
#include "SqliteDatabase.h"

#include "SqliteError.h"

#include <sqlite3.h>

namespace velmar {

SqliteDatabase::SqliteDatabase(const std::string& path, Mode mode, Locking locking) : path_(path) {
    // Guarded opens the connection without the engine's own mutex; Shared opens it fully
    // serialised. Read-write also creates a missing file.
    const int flags =
        (mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
        (locking == Locking::Guarded ? SQLITE_OPEN_NOMUTEX : SQLITE_OPEN_FULLMUTEX);
    const int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        // sqlite3_open_v2 may allocate a handle even on failure; its message is then more specific
        // than the code's. Closing a null handle does nothing.
        const std::string reason = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        throw SqliteError("SQL: cannot open " + path + ": " + reason);
    }
    // Errors report extended codes, for example which kind of I/O failure occurred.
    sqlite3_extended_result_codes(db_, 1);
}

SqliteDatabase::~SqliteDatabase() {
    // close_v2 defers the close until statements still alive are finalised.
    sqlite3_close_v2(db_);
}

void SqliteDatabase::exec(std::string_view sql) {
    const std::string text(sql);
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        const std::string reason = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        throw SqliteError("SQL: \"" + text + "\" failed on " + path_ + ": " + reason);
    }
}

SqliteStatement SqliteDatabase::prepare(std::string_view sql) {
    return SqliteStatement(db_, sql);
}

std::int64_t SqliteDatabase::queryInt(std::string_view sql) {
    SqliteStatement statement(db_, sql);
    // With no row, the answer is 0, the same as a row holding 0.
    return statement.step() ? statement.columnInt(0) : 0;
}

std::string SqliteDatabase::queryText(std::string_view sql) {
    SqliteStatement statement(db_, sql);
    return statement.step() ? statement.columnText(0) : std::string();
}

std::string SqliteDatabase::quickCheck() {
    try {
        // The argument 1 stops the check after the first problem, so one line answers.
        return queryText("PRAGMA quick_check(1)");
    } catch (const SqliteError& e) {
        // An unreadable file yields the error text instead of throwing.
        return e.what();
    }
}

} // namespace velmar
