#pragma once
//! The asset service: answers the window's requests for the embedded interface files.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace zt::config {
struct embedded_assets;
}  // namespace zt::config

namespace zt::shell {

struct app_context;

/// One answered request for an interface file.
struct asset_response {
    std::string key;                 // the table key that was found ("/index.html")
    std::string mime_type;           // from the key's extension
    std::string body;                // decompressed for this request only
    std::optional<std::string> csp;  // Content-Security-Policy of an HTML page
};

/// The table key a request path resolves to: the trailing "/" and leading "/" dropped, the rest
/// percent-decoded; then the path itself, with ".html", with "/index.html", and finally
/// "/index.html". Absent when even the page shell is missing.
[[nodiscard]] auto resolve_asset_key(const config::embedded_assets& assets, std::string_view request_path)
    -> std::optional<std::string>;

/// The file for `request_path`, decompressed, with its type and (for pages) its policy, whose
/// "default-src" also admits `extra_origins` (the shell's loopback endpoint).
/// Fails only when no lookup finds a file or its stream does not decompress.
[[nodiscard]] auto serve_asset(const app_context& ctx, std::string_view request_path,
                               const std::vector<std::string>& extra_origins = {}) -> result<asset_response>;

/// The answer for the file `key` (a key of the table) from its decompressed `bytes`: its type and,
/// for a page, its policy as `serve_asset` gives them. Fails when `bytes` are absent.
[[nodiscard]] auto answer_asset(const app_context& ctx, const std::string& key, std::optional<std::string> bytes,
                                const std::vector<std::string>& extra_origins = {}) -> result<asset_response>;

/// The asset protocol (asset://localhost/<percent-encoded absolute path>): a local file, served only
/// when it lies inside the asset scope (the application data folder and `data_folder`, the data
/// folder as resolved now). Refusals read "asset protocol not configured to allow the path: {}".
[[nodiscard]] auto serve_local_file(const app_context& ctx, std::string_view request_path,
                                    const std::string& data_folder) -> result<asset_response>;

/// The largest local file the asset protocol hands to the page.
inline constexpr std::uintmax_t max_local_file = 512ull << 20;

/// The MIME type of a file name by its extension ("application/octet-stream" when unknown).
[[nodiscard]] auto mime_type_for(std::string_view name) -> std::string;

}  // namespace zt::shell
