#pragma once
//! The user's secrets (session token, API keys) in the desktop's Secret Service. There is no
//! plain-text fallback: without a Secret Service every call fails. Calls block on D-Bus, so
//! they belong on a task thread, never on the main loop.

#include <optional>
#include <string>

#include "common/result.hpp"

namespace zt::lib::secrets {

/// The stored value of `key`, or nothing when none is stored.
[[nodiscard]] auto get(const std::string& key) -> zt::result<std::optional<std::string>>;
/// Stores `value` under `key`, replacing an earlier one.
auto set(const std::string& key, const std::string& value) -> zt::result<void>;
/// Removes `key`; removing a key that is not stored succeeds.
auto remove(const std::string& key) -> zt::result<void>;

}  // namespace zt::lib::secrets
