// One prepared SQL statement.
#include "SqliteStatement.h"

#include "SqliteError.h"

#include <sqlite3.h>

#include <utility>

namespace velmar {

SqliteStatement::SqliteStatement(sqlite3* db, std::string_view sql) : db_(db) {
    // The exact byte length is passed; only the first statement in sql is compiled.
    const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK) {
        // Leaves the object empty, so its destructor has nothing to finalise.
        stmt_ = nullptr;
        throw SqliteError("SQL: cannot prepare \"" + std::string(sql) + "\": " + sqlite3_errmsg(db_));
    }
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(stmt_);
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
    if (this != &other) {
        // The statement held so far is finalised before the other one is taken over.
        sqlite3_finalize(stmt_);
        db_ = std::exchange(other.db_, nullptr);
        stmt_ = std::exchange(other.stmt_, nullptr);
    }
    return *this;
}

void SqliteStatement::fail(const char* what, int rc) const {
    const char* sql = stmt_ ? sqlite3_sql(stmt_) : "";
    const char* file = sqlite3_db_filename(db_, "main");
    // Names the operation, the file, with "memory" when the database has no file name, the
    // engine's code and message, and the statement's SQL.
    throw SqliteError(std::string("SQL: ") + what + " failed on " + (file && *file ? file : "memory") + " (" +
                      sqlite3_errstr(rc) + ": " + sqlite3_errmsg(db_) + ") in \"" + (sql ? sql : "") + "\"");
}

void SqliteStatement::bind(int index, std::int64_t value) {
    const int rc = sqlite3_bind_int64(stmt_, index, value);
    if (rc != SQLITE_OK)
        fail("bind", rc);
}

void SqliteStatement::bind(int index, std::string_view text) {
    const int rc =
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        fail("bind", rc);
}

void SqliteStatement::bindNull(int index) {
    const int rc = sqlite3_bind_null(stmt_, index);
    if (rc != SQLITE_OK)
        fail("bind", rc);
}

int SqliteStatement::parameterIndex(const char* name) const {
    const int index = sqlite3_bind_parameter_index(stmt_, name);
    // Index 0 means the statement has no parameter of that name.
    if (index == 0)
        throw SqliteError(std::string("SQL: no parameter ") + name + " in \"" +
                          (stmt_ ? sqlite3_sql(stmt_) : "") + "\"");
    return index;
}

bool SqliteStatement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Leave the statement reusable after a failure (a full disk may clear up).
    sqlite3_reset(stmt_);
    fail("step", rc);
}

void SqliteStatement::reset() {
    sqlite3_reset(stmt_);
    // Bindings are cleared too, so a parameter left unbound in the next run reads NULL, not the
    // old value.
    sqlite3_clear_bindings(stmt_);
}

int SqliteStatement::columnCount() const {
    return sqlite3_column_count(stmt_);
}

const char* SqliteStatement::columnName(int column) const {
    return sqlite3_column_name(stmt_, column);
}

std::string SqliteStatement::columnDeclaredType(int column) const {
    const char* type = sqlite3_column_decltype(stmt_, column);
    return type ? type : "";
}

bool SqliteStatement::columnIsNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::int64_t SqliteStatement::columnInt(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

std::string SqliteStatement::columnText(int column) const {
    return std::string(columnView(column));
}

std::string_view SqliteStatement::columnView(int column) const {
    // The blob accessor returns the stored bytes with no text conversion. The byte count is read
    // after the pointer, and a NULL or empty value gives a null pointer and so an empty view.
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    return bytes ? std::string_view(bytes, static_cast<std::size_t>(size)) : std::string_view();
}

} // namespace velmar
