#pragma once
//! Handing a URI to the desktop's default program (GIO), never through a shell.

#include <string>

#include "common/result.hpp"

namespace zt::shell::services {

/// Starts the default program for `uri` and does not wait for it.
auto launch_default_for_uri(const std::string& uri) -> result<void>;
/// The file:// URI of an absolute path, percent-encoded.
[[nodiscard]] auto file_uri(const std::string& absolute_path) -> result<std::string>;

}  // namespace zt::shell::services
