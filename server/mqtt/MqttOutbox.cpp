// The bridge's outbox in the event log's database.
#include "MqttOutbox.h"

#include "base/OperatorLog.h"
#include "records/SqliteError.h"

#include <algorithm>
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
                       Clock clock, MetricGauge* depth)
    : retention_(retention), maxCount_(maxCount), clock_(std::move(clock)), depth_(depth), db_([&] {
          // Opening would create a missing file, which the record files would then refuse as a stranger's.
          if (!std::filesystem::is_regular_file(logDatabase))
              throw SqliteError("MQTT: banco de dados do log ausente: " + logDatabase);
          return logDatabase;
      }()) {
    db_.with([&](Connection& c) {
        SqliteDatabase& db = c.db;
        if (db.queryInt("PRAGMA application_id") != kAppIdLog)
            throw SqliteError("MQTT: " + logDatabase + " nao e o banco de dados do log; mantido como esta");
        db.exec("PRAGMA busy_timeout=5000");
        // As the record files: every committed message survives a killed process.
        db.exec("PRAGMA synchronous=NORMAL");
        db.exec(
            "CREATE TABLE IF NOT EXISTS MqttOutbox (id INTEGER PRIMARY KEY AUTOINCREMENT, "
            "added INTEGER NOT NULL, topic TEXT NOT NULL, payload TEXT NOT NULL, retain INTEGER NOT NULL)");
        c.insert = db.prepare("INSERT INTO MqttOutbox (added, topic, payload, retain) VALUES (?, ?, ?, ?)");
        c.removeOne = db.prepare("DELETE FROM MqttOutbox WHERE id = ?");
        c.rows = db.queryInt("SELECT count(*) FROM MqttOutbox");
        c.oldest = db.queryInt("SELECT coalesce(min(added), 0) FROM MqttOutbox");
        publish(c); // what an earlier run left for the broker counts from the start
    });
}

void MqttOutbox::publish(const Connection& c) {
    if (depth_)
        depth_->set(c.rows);
}

std::int64_t MqttOutbox::add(const std::string& topic, const std::string& payload, bool retain) {
    return db_.with([&](Connection& c) {
        trim(c);
        const std::int64_t now = seconds(clock_());
        c.insert.reset();
        c.insert.bind(1, now);
        c.insert.bind(2, topic);
        c.insert.bind(3, payload);
        c.insert.bind(4, retain ? 1 : 0);
        c.insert.step();
        c.oldest = c.rows++ == 0 ? now : std::min(c.oldest, now);
        publish(c);
        return c.db.queryInt("SELECT last_insert_rowid()");
    });
}

void MqttOutbox::trim(Connection& c) {
    SqliteDatabase& db = c.db;
    std::int64_t dropped = 0;
    const std::int64_t cutoff = seconds(clock_() - retention_);
    if (c.rows > 0 && c.oldest < cutoff) {
        auto old = db.prepare("DELETE FROM MqttOutbox WHERE added < ?");
        old.bind(1, cutoff);
        old.step();
        dropped += db.queryInt("SELECT changes()");
        c.oldest = db.queryInt("SELECT coalesce(min(added), 0) FROM MqttOutbox");
        c.rows = db.queryInt("SELECT count(*) FROM MqttOutbox");
    }
    // One place is kept for the message being added. The count is read from the table itself before
    // anything goes, so a row this connection did not see come or go never makes it drop too many.
    if (c.rows >= maxCount_) {
        auto over = db.prepare("DELETE FROM MqttOutbox WHERE id IN (SELECT id FROM MqttOutbox ORDER BY id "
                               "LIMIT max(0, (SELECT count(*) FROM MqttOutbox) - ?))");
        over.bind(1, maxCount_ - 1);
        over.step();
        dropped += db.queryInt("SELECT changes()");
        c.rows = db.queryInt("SELECT count(*) FROM MqttOutbox");
    }
    if (dropped > 0)
        escreveLog("MQTT: " + std::to_string(dropped) +
                   " mensagens mais antigas descartadas da fila de saida (limite de idade ou quantidade)");
}

std::vector<MqttOutbox::Message> MqttOutbox::after(std::int64_t after, std::size_t limit) {
    return db_.with([&](Connection& c) {
        auto query = c.db.prepare(
            "SELECT id, topic, payload, retain FROM MqttOutbox WHERE id > ? ORDER BY id LIMIT ?");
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
    db_.with([&](Connection& c) {
        c.removeOne.reset();
        c.removeOne.bind(1, id);
        c.removeOne.step();
        c.rows -= c.db.queryInt("SELECT changes()");
        publish(c);
    });
}

std::int64_t MqttOutbox::count() {
    return db_.with([](Connection& c) { return c.db.queryInt("SELECT count(*) FROM MqttOutbox"); });
}

} // namespace velmar
