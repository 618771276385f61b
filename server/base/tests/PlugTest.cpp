// A part plugged into a long-lived object: calls hold it in place, unplugging waits for them, and a
// caller that comes late gets its fallback.
#include "base/Plug.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace velmar;

namespace {

struct Part {
    std::string name;
    std::string hello() const { return "hello from " + name; }
};

} // namespace

TEST(Plug, CallsReachThePluggedPartAndFallBackWhenNoneIs) {
    Plug<Part> plug;
    EXPECT_FALSE(plug.plugged());
    EXPECT_EQ(plug.call([](Part& p) { return p.hello(); }, std::string("nobody")), "nobody");
    EXPECT_FALSE(plug.run([](Part&) {}));
    Part a{"a"};
    plug.set(&a);
    EXPECT_EQ(plug.call([](Part& p) { return p.hello(); }, std::string("nobody")), "hello from a");
    // Calls nest: a part may call back into its owner, which calls the part again.
    EXPECT_EQ(plug.call([&](Part&) { return plug.call([](Part& p) { return p.name; }, std::string()); },
                        std::string()),
              "a");
    plug.set(nullptr);
    EXPECT_EQ(plug.call([](Part& p) { return p.hello(); }, std::string("nobody")), "nobody");
}

TEST(Plug, UnpluggingWaitsForTheCallInProgressSoThePartMayBeFreedRightAfter) {
    Plug<Part> plug;
    auto part = std::make_unique<Part>(Part{"busy"});
    plug.set(part.get());

    std::mutex m;
    std::vector<std::string> order;
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::thread caller([&] {
        plug.run([&](Part& p) {
            entered.set_value();
            released.wait();
            std::lock_guard lock(m);
            order.push_back("call ended on " + p.name);
        });
    });
    entered.get_future().wait();
    std::thread owner([&] {
        plug.set(nullptr);
        std::lock_guard lock(m);
        order.push_back("unplugged");
    });
    // The owner is inside set(): new callers already find nothing plugged...
    while (plug.plugged())
        std::this_thread::yield();
    EXPECT_EQ(plug.call([](Part& p) { return p.name; }, std::string("late")), "late");
    // ...and it returns only once the call in progress has ended.
    release.set_value();
    owner.join();
    caller.join();
    part.reset();
    EXPECT_EQ(order, (std::vector<std::string>{"call ended on busy", "unplugged"}));
}
