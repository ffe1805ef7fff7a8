#pragma once
//! What the shell reads from the compiled-in configuration: the page policy header, whose pages
//! count as the application's own, and the settings and scope checks of deep links, files and assets.

#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "config/app_config.hpp"

namespace zt::shell {

/// The value of the Content-Security-Policy header of an HTML page: every configured directive,
/// "script-src" extended by `extra_script_sources` (hashes, nonces) unless it is sent as written.
/// "style-src" is sent as written. "default-src" is extended by `extra_default_sources` (the
/// shell's own loopback endpoint) under the same rule. Directives are joined with "; ".
[[nodiscard]] auto content_security_policy(const config::app_config& cfg,
                                           const std::vector<std::string>& extra_script_sources,
                                           const std::vector<std::string>& extra_default_sources = {}) -> std::string;

/// Whether `directive` is sent exactly as written.
[[nodiscard]] auto is_verbatim_directive(const config::app_config& cfg, std::string_view directive) -> bool;

/// Whether a page origin (or page address) is the application's own content: the interface origin,
/// and in development builds also the development server's address. Scheme, host and port all count.
[[nodiscard]] auto is_app_origin(std::string_view origin, bool dev_build) -> bool;

/// The file-system service's "requireLiteralLeadingDot" setting (false: wildcards match dot names).
[[nodiscard]] auto require_literal_leading_dot(const config::app_config& cfg) -> bool;

/// The configured deep-link schemes of the desktop ("zentrove").
[[nodiscard]] auto deep_link_schemes(const config::app_config& cfg) -> std::vector<std::string>;

/// "plugin:deep-link|register" accepts only a configured scheme; anything else is refused.
[[nodiscard]] auto check_deep_link_scheme(const config::app_config& cfg, std::string_view scheme) -> zt::result<void>;

/// The asset protocol's check: `requested` (absolute) must lie in the application data folder or in
/// `data_folder` (the current data folder, resolved by the caller at use). Answers the normalised path,
/// or "asset protocol not configured to allow the path: {}".
[[nodiscard]] auto check_asset_path(const config::app_config& cfg, const std::string& requested,
                                    const std::string& data_folder) -> zt::result<std::string>;

}  // namespace zt::shell
