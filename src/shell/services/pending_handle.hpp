#pragma once
//! What the file service's pending reads and writes share: their handles and whose they are.

#include <string>

#include "shell/plugin.hpp"

namespace zt::shell::services {

/// A fresh handle of 128 random bits in hex; empty when the system gives no random bytes.
[[nodiscard]] auto new_pending_handle() -> std::string;

/// Whether two callers are the same page of the same web view in the same window.
[[nodiscard]] auto same_page(const caller& a, const caller& b) -> bool;

}  // namespace zt::shell::services
