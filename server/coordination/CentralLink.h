// What the coordinator tells the central server link: which controllers came and went.
#pragma once

#include <string>

namespace velmar {

class CentralLink {
public:
    virtual ~CentralLink() = default;
    // Do nothing while the link is down; an error of the remote call reaches the caller.
    virtual void registraOnline(const std::string& ns) = 0;
    virtual void registraOffline(const std::string& ns) = 0;
};

} // namespace velmar
