// Hands a library's notifications to its sink on the main loop.
#include "HidNotifier.h"

#include "base/MainLoop.h"

namespace velmar {

HidNotifier::HidNotifier() : slot_(std::make_shared<Slot>()) {}

HidNotifier::~HidNotifier() {
    disconnect();
}

void HidNotifier::connect(HidNotificationSink* sink, MainLoop& loop) {
    std::lock_guard lock(slot_->mutex);
    slot_->sink = sink;
    slot_->loop = &loop;
    slot_->connected = sink != nullptr;
}

void HidNotifier::disconnect() {
    slot_->connected = false;
    std::lock_guard lock(slot_->mutex);
    slot_->sink = nullptr;
    slot_->loop = nullptr;
}

bool HidNotifier::isConnected() const {
    return slot_->connected;
}

void HidNotifier::notify(HidNotification kind, HidHandle handle) {
    MainLoop* loop = slot_->loop.load();
    if (loop == nullptr || !isConnected())
        return;
    loop->post([slot = slot_, kind, handle] {
        // Held for the whole delivery, so disconnect() on another thread waits for it to end.
        std::lock_guard lock(slot->mutex);
        if (slot->sink != nullptr)
            slot->sink->hidNotification(static_cast<int>(kind), handle);
    });
}

} // namespace velmar
