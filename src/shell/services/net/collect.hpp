#pragma once
//! A whole response in memory, for the updater's feed and release: run on the calling thread.

#include <functional>
#include <string>

#include "shell/services/net/transfer.hpp"

namespace zt::shell::net {

struct response {
    response_head head;
    std::string body;
};

/// Runs `req` to its end. `on_chunk` sees each piece as it arrives (after the head); a body larger
/// than `limit` fails the transfer.
[[nodiscard]] auto fetch_whole(request req, size_t limit,
                               std::function<void(const response_head&)> on_head = {},
                               std::function<void(size_t chunk)> on_chunk = {},
                               std::shared_ptr<transfer> ctl = nullptr) -> result<response>;

}  // namespace zt::shell::net
