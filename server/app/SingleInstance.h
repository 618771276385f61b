// One running VelmarSrv per program folder: a lock file held for the whole run, and a local socket
// through which a second start asks the running one to show its window.
#pragma once

#include "base/WorkerThread.h"

#include <functional>
#include <string>

namespace velmar {

class SingleInstance {
public:
    // Tries to become the instance of this program folder. When another process already is, tells it
    // to show its window and leaves isFirst() false.
    explicit SingleInstance(const std::string& programFolder);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    bool isFirst() const { return lockFd_ >= 0; }
    // Whether the running instance received the request (only meaningful when !isFirst()).
    bool toldRunningInstance() const { return told_; }

    // Starts listening for "show" requests of later starts; onShow runs on the listening thread.
    void listen(std::function<void()> onShow);

private:
    std::string socketName_;
    int lockFd_ = -1;
    int listenFd_ = -1;
    bool told_ = false;
    WorkerThread listener_{"SingleInstance"}; // last
};

} // namespace velmar
