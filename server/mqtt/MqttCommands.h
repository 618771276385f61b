// Requests that arrive on <prefix>/metodos/<operation>: a JSON object with the operation's REST form
// fields (and an optional "id"), called through the one operation table with the same checks as every
// other edge, one at a time on a thread of their own so that a slow operation never holds up the
// broker connection. The answer is {"id":…,"resultado":"<result word>"}.
#pragma once

#include "base/WorkQueue.h"
#include "base/WorkerThread.h"

#include <functional>
#include <string>
#include <utility>

namespace velmar {

class AuditTrail;
class VelmarOperations;

class MqttCommands {
public:
    // reply(operation, answer) publishes an answer; called on the commands' thread. trail may be nullptr.
    MqttCommands(VelmarOperations& ops, AuditTrail* trail,
                 std::function<void(const std::string& operation, const std::string& answer)> reply);
    ~MqttCommands();
    MqttCommands(const MqttCommands&) = delete;
    MqttCommands& operator=(const MqttCommands&) = delete;

    // Queues one request and returns at once; past kMaxWaiting waiting requests it is answered at once
    // with the operation's busy word.
    void accept(const std::string& operation, const std::string& payload);

    // The answer to one request (what the thread publishes).
    static std::string answer(const std::string& operation, const std::string& payload, VelmarOperations& ops,
                              AuditTrail* trail);

    static constexpr std::size_t kMaxWaiting = 256;

private:
    void run();

    VelmarOperations& ops_;
    AuditTrail* trail_;
    std::function<void(const std::string&, const std::string&)> reply_;
    WorkQueue<std::pair<std::string, std::string>> queue_;
    WorkerThread thread_{"MqttCommands"}; // last: joined before the members above go
};

} // namespace velmar
