// Inside of NetworkCore for the library's own sources: the io_context and its threads. Including it
// pulls in Boost.Asio; code outside server/net never needs it.
#pragma once

#include "NetworkCore.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <thread>
#include <vector>

namespace velmar::net {

struct NetworkCore::Impl {
    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
    std::vector<std::thread> threads;
};

} // namespace velmar::net
