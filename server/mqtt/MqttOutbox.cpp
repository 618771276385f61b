// The bridge's outbox in the event log's database.
#include "MqttOutbox.h"

#include "base/OperatorLog.h"
#include "records/SqliteError.h"

#include <filesystem>

namespace velmar {

namespace {

// The event log's mark (the record files set it when they make the file).
constexpr std::int64_t kAppIdLog = 0x564C4F47;

std::int64_t seconds(std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

} // namespace

MqttOutbox::MqttOutbox(const std::string& logDatabase, std::chrono::hours retention, std::int64_t maxCount,
                       Clock clock)
    : retention_(retention), maxCount_(maxCount), clock_(std::move(clock)), db_([&] {
          // Opening would create a missing file, which the record files would then refuse as a stranger's.
          if (!std::filesystem::is_regular_file(logDatabase))
              throw SqliteError("MQTT: banco de dados do log ausente: " + logDatabase);
          return logDatabase;
      }()) {
    db_.with([&](SqliteDatabase& db) {
        if (db.queryInt("PRAGMA application_id") != kAppIdLog)
            throw SqliteError("MQTT: " + logDatabase + " nao e o banco de dados do log; mantido como esta");
        db.exec("PRAGMA busy_timeout=5000");
        // As the record files: every committed message survives a killed process.
        db.exec("PRAGMA synchronous=NORMAL");
        db.exec(
            "CREATE TABLE IF NOT EXISTS MqttOutbox (id INTEGER PRIMARY KEY AUTOINCREMENT, "
            "added INTEGER NOT NULL, topic TEXT NOT NULL, payload TEXT NOT NULL, retain INTEGER NOT NULL)");
    });
}

std::int64_t MqttOutbox::add(const std::string& topic, const std::string& payload, bool retain) {
    return db_.with([&](SqliteDatabase& db) {
        trim(db);
        auto insert =
            db.prepare("INSERT INTO MqttOutbox (added, topic, payload, retain) VALUES (?, ?, ?, ?)");
        insert.bind(1, seconds(clock_()));
        insert.bind(2, topic);
        insert.bind(3, payload);
        insert.bind(4, retain ? 1 : 0);
        insert.step();
        return db.queryInt("SELECT last_insert_rowid()");
    });
}

void MqttOutbox::trim(SqliteDatabase& db) {
    auto old = db.prepare("DELETE FROM MqttOutbox WHERE added < ?");
    old.bind(1, seconds(clock_() - retention_));
    old.step();
    std::int64_t dropped = db.queryInt("SELECT changes()");
    // One place is kept for the message being added.
    auto over = db.prepare("DELETE FROM MqttOutbox WHERE id IN (SELECT id FROM MqttOutbox ORDER BY id "
                           "LIMIT max(0, (SELECT count(*) FROM MqttOutbox) - ?))");
    over.bind(1, maxCount_ - 1);
    over.step();
    dropped += db.queryInt("SELECT changes()");
    if (dropped > 0)
        escreveLog("MQTT: " + std::to_string(dropped) +
                   " mensagens mais antigas descartadas da fila de saida (limite de idade ou quantidade)");
}

std::vector<MqttOutbox::Message> MqttOutbox::after(std::int64_t after, std::size_t limit) {
    return db_.with([&](SqliteDatabase& db) {
        auto query =
            db.prepare("SELECT id, topic, payload, retain FROM MqttOutbox WHERE id > ? ORDER BY id LIMIT ?");
        query.bind(1, after);
        query.bind(2, static_cast<std::int64_t>(limit));
        std::vector<Message> out;
        while (query.step())
            out.push_back(
                {query.columnInt(0), query.columnText(1), query.columnText(2), query.columnInt(3) != 0});
        return out;
    });
}

void MqttOutbox::remove(std::int64_t id) {
    db_.with([&](SqliteDatabase& db) {
        auto del = db.prepare("DELETE FROM MqttOutbox WHERE id = ?");
        del.bind(1, id);
        del.step();
    });
}

std::int64_t MqttOutbox::count() {
    return db_.with([](SqliteDatabase& db) { return db.queryInt("SELECT count(*) FROM MqttOutbox"); });
}

} // namespace velmar
