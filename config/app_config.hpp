#pragma once
//! The application's compiled-in configuration: identity, window, page policy, asset scope,
//! plugin settings, package details and icon. Plain values; the shell decides what they mean.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>


namespace zt::config {

/// Scheme and host under which the shell serves the embedded interface to the window.
inline constexpr std::string_view interface_scheme = "zentrove-app";
inline constexpr std::string_view interface_host = "localhost";
/// The origin of the interface's pages, "zentrove-app://localhost".
inline constexpr std::string_view interface_origin = "zentrove-app://localhost";

/// A parsed absolute URL (enough for the configured addresses and origin checks).
struct parsed_url {
    std::string scheme;            // lower case
    std::string host;              // lower case
    std::optional<uint16_t> port;  // absent when the URL names none
    std::string path = "/";
    std::string text;              // as given
};

/// Parses "scheme://host[:port][/path…]"; absent when that is not the text's shape.
[[nodiscard]] auto parse_url(std::string_view text) -> std::optional<parsed_url>;

/// One window of the application, with the shell's defaults for every setting.
struct window_config {
    std::string label = "main";
    bool create = true;
    std::string url = "index.html";
    std::optional<std::string> user_agent;
    bool drag_drop_enabled = true;
    bool center = false;
    std::optional<double> x, y;
    double width = 800, height = 600;
    std::optional<double> min_width, min_height, max_width, max_height;
    std::optional<nlohmann::json> prevent_overflow;
    bool resizable = true, maximizable = true, minimizable = true, closable = true;
    std::string title = "Zentrove shell";
    bool fullscreen = false, focus = true, focusable = true, transparent = false, maximized = false, visible = true,
         decorations = true, always_on_bottom = false, always_on_top = false, visible_on_all_workspaces = false,
         content_protected = false, skip_taskbar = false;
    std::optional<std::string> window_classname;
    std::optional<std::string> theme;  // "light" / "dark"
    std::string title_bar_style = "visible";
    std::optional<nlohmann::json> traffic_light_position;
    bool hidden_title = false, accept_first_mouse = false;
    std::optional<std::string> tabbing_identifier, additional_browser_args;
    bool shadow = true;
    std::optional<nlohmann::json> window_effects;
    bool incognito = false;
    std::optional<std::string> parent, proxy_url;
    bool zoom_hotkeys_enabled = false, browser_extensions_enabled = false, use_https_scheme = false;
    std::optional<bool> devtools;
    std::optional<std::string> background_color, background_throttling;
    bool javascript_disabled = false, allow_link_preview = true, disable_input_accessory_view = false;
    std::optional<std::string> data_directory;
    std::optional<std::array<uint8_t, 16>> data_store_identifier;
    std::string scroll_bar_style = "default";
};

/// The window as a record keyed by the 57 setting names, in their order; absent settings are null.
[[nodiscard]] auto to_json(const window_config& w) -> nlohmann::ordered_json;

/// The compiled-in configuration.
struct app_config {
    std::optional<std::string> display_name;
    std::optional<std::string> version;
    std::string identifier;
    std::vector<window_config> windows;
    /// Directive name -> its one source text.
    std::optional<std::map<std::string, std::string>> content_security_policy;
    /// Either all/none (flag) or the names of directives sent exactly as written.
    std::variant<bool, std::vector<std::string>> verbatim_csp_directives = false;
    /// Allowed path patterns of the asset protocol (nothing is denied).
    std::vector<std::string> asset_scope;
    bool freeze_prototypes = false;
    std::optional<nlohmann::json> tray_icon;
    std::optional<parsed_url> dev_server_url;
    std::optional<std::string> interface_source_dir;
    std::vector<std::string> bundle_icons;
    /// Service name -> its settings; member order inside each object is part of the data.
    std::map<std::string, nlohmann::ordered_json> plugin_settings;
    /// Three further shell switches, all off (the shell's defaults).
    bool global_script_api = false;
    bool private_platform_api = false;
    bool toolkit_app_id = false;
};

/// A semantic version.
struct semver {
    uint64_t major = 0, minor = 0, patch = 0;
    [[nodiscard]] auto to_string() const -> std::string;
    friend auto operator==(const semver&, const semver&) -> bool = default;
};

/// Parses "MAJOR.MINOR.PATCH" (digits only).
[[nodiscard]] auto parse_semver(std::string_view text) -> std::optional<semver>;

/// The package details the shell reports the application's name and version from.
struct package_details {
    std::string name;
    semver version;
    std::string authors;
    std::string description;
    std::string short_name;
};

/// The 32 x 32 window icon, RGBA row by row.
inline constexpr int window_icon_size = 32;
using window_icon = std::array<uint8_t, window_icon_size * window_icon_size * 4>;

/// The compiled-in configuration. Reads nothing from outside the program.
[[nodiscard]] auto app_configuration() -> app_config;
/// The compiled-in package details.
[[nodiscard]] auto app_package() -> package_details;

}  // namespace zt::config
