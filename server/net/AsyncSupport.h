// Small pieces of Boost.Asio glue shared by the library's sources (never included by its users).
#pragma once

#include "base/LogGate.h"
#include "base/OperatorLog.h"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

namespace velmar::net::detail {

// The address as the allow-lists compare it (PeerAddress.h).
std::string peerText(const boost::asio::ip::address& address);

// The network code's repeated warnings go through the operator log's gate.
using velmar::LogGate;

// Runs job on a thread that is not an I/O thread (post decides where) and completes with its result
// on the awaiting operation's own executor. Completes with (false, {}) when post refuses the job.
template <typename Result, typename Post, typename Job, typename Token>
auto runElsewhere(Post post, Job job, Token&& token) {
    return boost::asio::async_initiate<Token, void(bool, Result)>(
        [](auto handler, Post post, Job job) {
            auto executor = boost::asio::get_associated_executor(handler);
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            auto work = std::make_shared<boost::asio::executor_work_guard<decltype(executor)>>(executor);
            const bool queued = post([shared, work, job = std::move(job)]() mutable {
                Result result = job();
                boost::asio::post(work->get_executor(), [shared, result = std::move(result)]() mutable {
                    (*shared)(true, std::move(result));
                });
            });
            if (!queued)
                boost::asio::post(executor, [shared]() mutable { (*shared)(false, Result{}); });
        },
        token, std::move(post), std::move(job));
}

} // namespace velmar::net::detail
