#pragma once
//! The accept loop of a loopback server: the one rule for which accept errors end it and which
//! only pause it.

#include <atomic>
#include <chrono>
#include <string_view>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "common/log.hpp"

namespace zt {

/// Accept errors after which the listener is of no use; every other one passes (the next
/// connection may be accepted once descriptors or memory are free again).
[[nodiscard]] inline auto listener_broken(const boost::system::error_code& ec) -> bool {
    namespace error = boost::asio::error;
    return ec == error::bad_descriptor || ec == error::invalid_argument || ec == error::not_socket;
}

/// Accepts connections on `acceptor` until `stopping` is set, the accept is cancelled or the
/// listener is broken (then `broken(ec)` is called, to say so). Each new socket lives on the
/// executor or context `place()` answers and goes to `admit(socket)`; a connection that `admit`
/// cannot take (it throws) is logged under `log_target` and never ends the loop.
template <class Place, class Admit, class Broken>
auto accept_connections(boost::asio::ip::tcp::acceptor& acceptor, Place place, Admit admit, Broken broken,
                        const std::atomic<bool>& stopping, std::string_view log_target) -> boost::asio::awaitable<void> {
    namespace asio = boost::asio;
    asio::steady_timer pause(co_await asio::this_coro::executor);
    for (;;) {
        auto [ec, socket] = co_await acceptor.async_accept(place(), asio::as_tuple(asio::use_awaitable));
        if (ec) {
            if (stopping || ec == asio::error::operation_aborted) break;
            if (listener_broken(ec)) {
                broken(ec);
                break;
            }
            // Out of descriptors or memory, or a connection lost on its way in: wait a moment
            // rather than spin, then go on.
            pause.expires_after(std::chrono::milliseconds(50));
            co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
            continue;
        }
        try {
            admit(std::move(socket));
        } catch (...) {
            // One connection that cannot be served never ends the server.
            log::error(log_target, "a connection could not be served");
        }
    }
}

}  // namespace zt
