#pragma once
//! The interface files compiled into the program, one Brotli stream per file.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zt::config {

/// The built interface, filled at build time and never changed at run time.
struct embedded_assets {
    /// Key "/" + path in the interface's build folder ("/index.html") -> raw Brotli stream.
    std::map<std::string, std::string> files;
    /// CSP hash sources ("'sha256-…'") that apply to every page.
    std::vector<std::string> global_hashes;
    /// CSP hash sources of one page's inline scripts, by key.
    std::map<std::string, std::vector<std::string>> page_hashes;
};

/// The decompressed bytes of `key`, decompressed anew on every call (nothing is cached).
/// Absent when there is no such file or its stream is damaged.
[[nodiscard]] auto asset_bytes(const embedded_assets& assets, std::string_view key) -> std::optional<std::string>;

/// Brotli-compresses `bytes` (quality 11); what the build step stores per file. Used by tests and tools.
[[nodiscard]] auto brotli_compress(std::string_view bytes) -> std::string;

}  // namespace zt::config
