// The program's one network core, shared by whoever needs it.
#include "SharedNetworkCore.h"

#include <mutex>

namespace velmar::net {

std::shared_ptr<NetworkCore> sharedNetworkCore() {
    static std::mutex mutex;
    static std::weak_ptr<NetworkCore> current;
    std::lock_guard lock(mutex);
    std::shared_ptr<NetworkCore> core = current.lock();
    if (!core) {
        core = std::make_shared<NetworkCore>();
        current = core;
    }
    return core;
}

} // namespace velmar::net
