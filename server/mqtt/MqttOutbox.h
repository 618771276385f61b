// The messages the bridge owes the broker, kept in a table of the event log's database from before they
// are handed to the client library until the broker has acknowledged them: a broker that is away or a
// program killed at any moment loses none of them. Bounded by age and count: past either bound the
// oldest go, and one log line says how many.
#pragma once

#include "base/Guarded.h"
#include "base/MetricGauge.h"
#include "records/SqliteDatabase.h"
#include "records/SqliteStatement.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velmar {

class MqttOutbox {
public:
    struct Message {
        std::int64_t id = 0; // increasing: the order the messages were added in
        std::string topic;
        std::string payload;
        bool retain = false;
    };
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // Opens the event log's database file, which the record files made (a file that is missing or not
    // the event log is refused with SqliteError, so that neither is ever taken over), and adds the table
    // when it is not there.
    // depth, when given (it must outlive the outbox), is kept at the number of stored messages: set at
    // once by whichever call changes them, so a scrape reads it without touching the outbox.
    MqttOutbox(const std::string& logDatabase, std::chrono::hours retention, std::int64_t maxCount,
               Clock clock = &std::chrono::system_clock::now, MetricGauge* depth = nullptr);

    // Stores a message; its id. Messages past the bounds are dropped first (told to the operator log).
    std::int64_t add(const std::string& topic, const std::string& payload, bool retain);
    // The stored messages with an id above after, oldest first, at most limit of them.
    std::vector<Message> after(std::int64_t after, std::size_t limit);
    // The broker has the message: it goes. An id that is not there any more is no error.
    void remove(std::int64_t id);
    std::int64_t count();

private:
    // The connection with what every event needs prepared once, and what the bounds are checked against:
    // a message is added for every event, so neither bound may cost a scan of the table each time.
    struct Connection {
        explicit Connection(const std::string& path) : db(path) {}
        SqliteDatabase db;
        SqliteStatement insert; // declared after db: finalised before the connection closes
        SqliteStatement removeOne;
        std::int64_t rows = 0;   // rows in the table as this connection made and removed them
        std::int64_t oldest = 0; // the oldest row's time, or earlier (rows that went are not looked for)
    };
    void trim(Connection& c);
    // Hands the row count to depth_. Within db_.
    void publish(const Connection& c);

    std::chrono::hours retention_;
    std::int64_t maxCount_;
    Clock clock_;
    MetricGauge* depth_;
    Guarded<Connection> db_; // one thread at a time
};

} // namespace velmar
