// The compiled-in application configuration.

#include "config/app_config.hpp"

#include <cctype>
#include <charconv>

#include <fmt/format.h>

namespace zt::config {
namespace {

using ordered = nlohmann::ordered_json;

// Release feed of the updater and the public half of the release-signing key (the secret half is
// held by release managers only, never in this repository).
constexpr const char* release_feed = "https://releases.zentrove.app/zentrove/releases/latest/download/latest.json";
constexpr const char* release_pubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IHplbnRyb3ZlIHJlbGVhc2Uga2V5IDA0QjE3QzkwMTVFNUU2RDUKUldUVjV1VVZrSHl4Qk9RYnpXR2dIRlZsMll"
    "QWVBJTm9CT00zQk1oZERmZXVnRS9JZ1dHbDNDUWcK";

constexpr const char* product_description =
    "Zentrove is a small desktop mind-map editor that keeps every map in local files you own, syncs them "
    "where you choose and brings optional AI assistance to outlining and summarising your ideas.";

// Used for the scheme and host, which parse_url stores in lower case. The cast to unsigned char is
// needed because std::tolower is undefined for negative values, which a plain char can hold for
// bytes above 127.
auto lower(std::string_view s) -> std::string {
    std::string out;
    for (char c : s) out += char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Sets the main window's own values and leaves every other field at window_config's default. The
// label has to stay equal to the name in the windows list of app_capability_definition, which
// refers to this window by that text.
auto main_window() -> window_config {
    window_config w;
    w.label = "main";
    w.url = "index.html";
    w.title = "Zentrove";
    w.width = 1024;
    w.height = 768;
    w.drag_drop_enabled = false;
    w.zoom_hotkeys_enabled = true;
    w.disable_input_accessory_view = true;
    return w;
}

// The outer map sorts by service name, so the order of the emplace calls does not matter. Inside
// each object the order of assignment is kept, so swapping two member lines changes the resulting
// data.
auto plugin_settings() -> std::map<std::string, ordered> {
    std::map<std::string, ordered> out;
    ordered updater = ordered::object();
    updater["endpoints"] = ordered::array({release_feed});
    updater["pubkey"] = release_pubkey;
    out.emplace("updater", std::move(updater));

    ordered deep = ordered::object();
    // The desktop part is one object, while the mobile part below is an array of objects, here
    // with a single element.
    deep["desktop"] = ordered::object({{"schemes", ordered::array({"zentrove"})}});
    ordered mobile = ordered::object();
    mobile["appLink"] = false;
    mobile["scheme"] = ordered::array({"zentrove"});
    deep["mobile"] = ordered::array({mobile});
    out.emplace("deep-link", std::move(deep));

    out.emplace("fs", ordered::object({{"requireLiteralLeadingDot", false}}));
    return out;
}

// Turns an absent value into an explicit null, so the key still appears in the record: an unset x
// gives "x": null instead of a missing member.
template <typename T>
auto opt(const std::optional<T>& v) -> ordered {
    return v ? ordered(*v) : ordered(nullptr);
}

}  // namespace

auto parse_url(std::string_view text) -> std::optional<parsed_url> {
    auto sep = text.find("://");
    if (sep == std::string_view::npos || sep == 0) return std::nullopt;
    parsed_url u;
    u.text = std::string(text);
    u.scheme = lower(text.substr(0, sep));
    std::string_view rest = text.substr(sep + 3);
    auto slash = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, slash);
    u.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    // User information is refused, not skipped, since it would otherwise end up in the host. Only
    // the authority is searched, so an '@' in the path is accepted.
    if (authority.find('@') != std::string_view::npos) return std::nullopt;
    std::string_view host = authority;
    // A closing bracket after the last colon means that colon belongs to an IPv6 address. "[::1]"
    // therefore has no port, while "[::1]:80" splits before 80; the host keeps its brackets in
    // both cases.
    if (auto colon = authority.rfind(':'); colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
        host = authority.substr(0, colon);
        auto port = authority.substr(colon + 1);
        unsigned value = 0;
        auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        // The digits must fill the whole port text: "80x" stops early, and an empty port or "-1"
        // is refused too. The range check has to come before the cast, which would turn 65536 into
        // 0.
        if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value > 65535) return std::nullopt;
        u.port = static_cast<uint16_t>(value);
    }
    if (host.empty()) return std::nullopt;
    u.host = lower(host);
    return u;
}

auto semver::to_string() const -> std::string { return fmt::format("{}.{}.{}", major, minor, patch); }

// Reads three numbers through pointers to the fields, in order, with p moving along the text:
// "1.11.2" fills major 1, minor 11 and patch 2. Accepted texts come back unchanged from to_string,
// because leading zeros are refused.
auto parse_semver(std::string_view text) -> std::optional<semver> {
    semver v;
    uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
    const char* p = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (p == end || *p != '.') return std::nullopt;
            ++p;
        }
        auto [next, ec] = std::from_chars(p, end, *parts[i]);
        // from_chars fails on empty input, so the test of ec must stay first: it keeps *p from
        // being read at the end of the text. A lone "0" passes, "01" does not, and a number too
        // large for 64 bits fails through ec.
        if (ec != std::errc() || next == p || (*p == '0' && next - p > 1)) return std::nullopt;
        p = next;
    }
    if (p != end) return std::nullopt;
    return v;
}

// The record keeps its keys in the order of these assignments, so a new setting must be inserted
// at its proper place.
auto to_json(const window_config& w) -> ordered {
    ordered j = ordered::object();
    j["label"] = w.label;
    j["create"] = w.create;
    j["url"] = w.url;
    j["userAgent"] = opt(w.user_agent);
    j["dragDropEnabled"] = w.drag_drop_enabled;
    j["center"] = w.center;
    j["x"] = opt(w.x);
    j["y"] = opt(w.y);
    j["width"] = w.width;
    j["height"] = w.height;
    j["minWidth"] = opt(w.min_width);
    j["minHeight"] = opt(w.min_height);
    j["maxWidth"] = opt(w.max_width);
    j["maxHeight"] = opt(w.max_height);
    // The stored value is a plain nlohmann::json, whose object keys are sorted; converting it to
    // the ordered type keeps that sorted order.
    j["preventOverflow"] = w.prevent_overflow ? ordered(*w.prevent_overflow) : ordered(nullptr);
    j["resizable"] = w.resizable;
    j["maximizable"] = w.maximizable;
    j["minimizable"] = w.minimizable;
    j["closable"] = w.closable;
    j["title"] = w.title;
    j["fullscreen"] = w.fullscreen;
    j["focus"] = w.focus;
    j["focusable"] = w.focusable;
    j["transparent"] = w.transparent;
    j["maximized"] = w.maximized;
    j["visible"] = w.visible;
    j["decorations"] = w.decorations;
    j["alwaysOnBottom"] = w.always_on_bottom;
    j["alwaysOnTop"] = w.always_on_top;
    j["visibleOnAllWorkspaces"] = w.visible_on_all_workspaces;
    j["contentProtected"] = w.content_protected;
    j["skipTaskbar"] = w.skip_taskbar;
    j["windowClassname"] = opt(w.window_classname);
    j["theme"] = opt(w.theme);
    j["titleBarStyle"] = w.title_bar_style;
    j["trafficLightPosition"] = w.traffic_light_position ? ordered(*w.traffic_light_position) : ordered(nullptr);
    j["hiddenTitle"] = w.hidden_title;
    j["acceptFirstMouse"] = w.accept_first_mouse;
    j["tabbingIdentifier"] = opt(w.tabbing_identifier);
    j["additionalBrowserArgs"] = opt(w.additional_browser_args);
    j["shadow"] = w.shadow;
    j["windowEffects"] = w.window_effects ? ordered(*w.window_effects) : ordered(nullptr);
    j["incognito"] = w.incognito;
    j["parent"] = opt(w.parent);
    j["proxyUrl"] = opt(w.proxy_url);
    j["zoomHotkeysEnabled"] = w.zoom_hotkeys_enabled;
    j["browserExtensionsEnabled"] = w.browser_extensions_enabled;
    j["useHttpsScheme"] = w.use_https_scheme;
    j["devtools"] = opt(w.devtools);
    j["backgroundColor"] = opt(w.background_color);
    j["backgroundThrottling"] = opt(w.background_throttling);
    j["javascriptDisabled"] = w.javascript_disabled;
    j["allowLinkPreview"] = w.allow_link_preview;
    j["disableInputAccessoryView"] = w.disable_input_accessory_view;
    j["dataDirectory"] = opt(w.data_directory);
    // The identifier's bytes become a JSON array of 16 numbers, not a string.
    j["dataStoreIdentifier"] = w.data_store_identifier ? ordered(*w.data_store_identifier) : ordered(nullptr);
    j["scrollBarStyle"] = w.scroll_bar_style;
    return j;
}

auto app_configuration() -> app_config {
    app_config c;
    c.display_name = "Zentrove";
    // app_package spells out the same version separately, so the two texts must be changed
    // together.
    c.version = "1.11.2";
    c.identifier = "com.halvern.zentrove";
    c.windows = {main_window()};

    // Directives are sorted by name whatever the order here. A second emplace for the same name
    // would be ignored, so further sources belong in the existing text.
    std::map<std::string, std::string> csp;
    csp.emplace("style-src", "'self' 'unsafe-inline' https: http:");
    csp.emplace("img-src", "* asset: http://asset.localhost data: blob: https: http:");
    csp.emplace("script-src", "'self' 'unsafe-inline' 'wasm-unsafe-eval' ipc: http://ipc.localhost");
    csp.emplace("font-src", "'self' asset: http://asset.localhost blob: data: https: http:");
    csp.emplace("default-src", "'self' ipc: http://ipc.localhost asset: http://asset.localhost");
    csp.emplace("media-src", "'self' asset: http://asset.localhost");
    c.content_security_policy = std::move(csp);

    // Naming the vector type selects the variant's list alternative instead of its bool flag.
    c.verbatim_csp_directives = std::vector<std::string>{"style-src"};
    // Local files reach the page only from the data folder and the application data folder.
    c.asset_scope = {"$APPDATA/**", "$DATAFOLDER/**"};
    c.freeze_prototypes = false;
    // A text that parse_url refuses would leave this field empty without any error.
    c.dev_server_url = parse_url("http://localhost:5174/");
    c.interface_source_dir = "../dist";
    c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                      "icons/icon.ico"};
    c.plugin_settings = plugin_settings();
    return c;
}

auto app_package() -> package_details {
    const std::string version_text = "1.11.2";
    // A version text that does not parse, such as "1.11", would be reported as 0.0.0 instead of
    // stopping the program.
    return package_details{"Zentrove", parse_semver(version_text).value_or(semver{}), "Halvern", product_description,
                           "Zentrove"};
}

}  // namespace zt::config
