// Hands a library's notifications to its sink on the main loop, and stops doing so at disconnect.
#pragma once

#include "HidLibrary.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace velmar {

class MainLoop;

class HidNotifier {
public:
    HidNotifier();
    ~HidNotifier();
    HidNotifier(const HidNotifier&) = delete;
    HidNotifier& operator=(const HidNotifier&) = delete;

    // Notifications go to sink through loop from now on.
    void connect(HidNotificationSink* sink, MainLoop& loop);
    // Waits for a delivery running on another thread to end; afterwards nothing reaches the old sink.
    void disconnect();
    bool isConnected() const;
    // The loop of the current connection, or nullptr while none is connected.
    MainLoop* loop() const { return slot_->loop.load(); }

    // Posts the notification to the main loop; dropped when nothing is connected or no loop is set.
    void notify(HidNotification kind, HidHandle handle);

private:
    struct Slot {
        std::recursive_mutex mutex;
        HidNotificationSink* sink = nullptr;
        // Readable without the mutex, so notify() never waits for a delivery in progress.
        std::atomic<bool> connected{false};
        std::atomic<MainLoop*> loop{nullptr};
    };
    // Shared with the posted work, which may outlive this object in the loop's queue.
    std::shared_ptr<Slot> slot_;
};

} // namespace velmar
