// Damages an SQLite file the way a disk fault or a copy cut short does: the header stays valid, so the
// file opens, and one page holds bytes that are no page at all, met only by a statement that reads it.
#pragma once

#include "records/SqliteDatabase.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace velmar::testing {

// The file's page size, from its header.
inline std::uint32_t databasePageSize(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    unsigned char header[18] = {};
    if (!in.read(reinterpret_cast<char*>(header), sizeof header))
        throw std::runtime_error("not an SQLite file: " + file.string());
    const std::uint32_t size = (static_cast<std::uint32_t>(header[16]) << 8) | header[17];
    return size == 1 ? 65536 : size;
}

// The first page of a table's b-tree (every statement on the table starts there).
inline std::int64_t tableRootPage(const std::filesystem::path& file, const std::string& table) {
    SqliteDatabase db(file.string(), SqliteDatabase::Mode::ReadOnly);
    auto qry = db.prepare("SELECT rootpage FROM sqlite_master WHERE type = 'table' AND name = ?1");
    qry.bind(1, table);
    if (!qry.step())
        throw std::runtime_error("no table " + table + " in " + file.string());
    return qry.columnInt(0);
}

// Overwrites count bytes from the start of page (numbered from 1, and above 1: the header stays) with
// bytes that no page starts with. Committed changes still in the -wal file are moved into the file first,
// so no newer copy of the page hides the damage; connections open on the file keep their cached copy
// until dropPageCaches.
inline void damageDatabasePage(const std::filesystem::path& file, std::int64_t page,
                               std::size_t count = 200) {
    if (page < 2)
        throw std::invalid_argument("damageDatabasePage: page 1 holds the header");
    SqliteDatabase(file.string()).exec("PRAGMA wal_checkpoint(TRUNCATE)");
    const std::uint64_t offset = static_cast<std::uint64_t>(page - 1) * databasePageSize(file);
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(offset));
    for (std::size_t i = 0; i < count; ++i)
        out.put(static_cast<char>(0xA5 + 37 * i));
    if (!out.flush())
        throw std::runtime_error("cannot damage " + file.string());
}

// Makes every connection to the file read its pages from the disk again at its next statement, as it
// does once a larger file no longer fits its cache: another connection commits a change of the header's
// user number (a field no program here reads).
inline void dropPageCaches(const std::filesystem::path& file) {
    SqliteDatabase db(file.string());
    db.exec("PRAGMA user_version = " + std::to_string(db.queryInt("PRAGMA user_version") + 1));
    // Into the file itself at once: what the file holds stays the same from here on.
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

} // namespace velmar::testing
