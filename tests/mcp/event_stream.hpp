#pragma once
// A client's event stream on a connection of its own, as the tests open it by hand.

#include <cstdint>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

namespace zt::mcp::testing {

/// Connects to the bridge on `port` and asks for the event stream of session `sid`; the answer is
/// left for the test to read.
inline auto open_event_stream(boost::asio::io_context& io, std::uint16_t port, const std::string& sid)
    -> boost::asio::ip::tcp::socket {
    namespace asio = boost::asio;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    asio::write(socket, asio::buffer("GET /mcp HTTP/1.1\r\nHost: localhost\r\nAccept: text/event-stream\r\nMcp-Session-Id: " + sid +
                                     "\r\n\r\n"));
    return socket;
}

}  // namespace zt::mcp::testing
