// Test-build hooks of the network services; see test_hooks.hpp.

#include "shell/services/net/test_hooks.hpp"

#include <cstdlib>

#include "common/log.hpp"

#ifndef ZT_TEST_UPDATER_PUBKEY
#define ZT_TEST_UPDATER_PUBKEY ""
#endif

namespace zt::shell::net {

auto test_hooks_enabled() -> bool {
#ifdef ZT_TEST_HOOKS
    return true;
#else
    return false;
#endif
}

auto stand_in_feed(const char* feed_env, bool enabled) -> std::optional<feed_override> {
    // An unset variable and an empty one count alike as no feed.
    if (!enabled || feed_env == nullptr || *feed_env == '\0') return std::nullopt;
    std::string key = ZT_TEST_UPDATER_PUBKEY;
    if (key.empty()) return std::nullopt;
    return feed_override{feed_env, std::move(key)};
}

auto stand_in_feed() -> std::optional<feed_override> {
    auto found = stand_in_feed(std::getenv("ZT_UPDATER_FEED"), test_hooks_enabled());
    if (found) log::warn("updater", "test build: using the stand-in release feed {} and the tests' key", found->endpoint);
    return found;
}

namespace {

auto is_loopback_http(std::string_view to) -> bool {
    for (std::string_view p : {"http://127.0.0.1:", "http://127.0.0.1/", "http://localhost:", "http://localhost/"})
        if (to.substr(0, p.size()) == p) return true;
    return false;
}

}  // namespace

// Entries that do not fit are skipped one by one and the rest still count. The split is at the
// first "=", so "a=b=c" has the prefix "a" and the target "b=c", which may thus carry a query.
auto parse_url_map(std::string_view text) -> std::vector<url_mapping> {
    std::vector<url_mapping> out;
    while (!text.empty()) {
        auto end = text.find(';');
        auto item = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        auto eq = item.find('=');
        // An empty prefix is dropped because it would match every URL in map_url.
        if (eq == std::string_view::npos || eq == 0) continue;
        auto to = item.substr(eq + 1);
        // Never a way to send the program's requests anywhere but this machine.
        if (!is_loopback_http(to)) continue;
        out.push_back({std::string(item.substr(0, eq)), std::string(to)});
    }
    return out;
}

// The first match wins, not the longest, so a narrower prefix has to stand before a wider one.
// What follows the prefix is kept: with "P/" mapped to "L/", "P/x?y" becomes "L/x?y".
auto map_url(const std::vector<url_mapping>& map, const std::string& url) -> std::string {
    for (const auto& m : map)
        if (url.compare(0, m.from.size(), m.from) == 0) return m.to + url.substr(m.from.size());
    return url;
}

auto test_mapped_url(const std::string& url) -> std::string {
    if (!test_hooks_enabled()) return url;
    // Read once, at the first call; later changes of the variable have no effect. Transfers call
    // this from their own threads, and the static's initialization makes concurrent first callers
    // wait.
    static const std::vector<url_mapping> map = [] {
        const char* v = std::getenv("ZT_TEST_URL_MAP");
        return v ? parse_url_map(v) : std::vector<url_mapping>{};
    }();
    return map.empty() ? url : map_url(map, url);
}

auto test_build_page_script(bool enabled) -> std::string {
    if (!enabled) return {};
    // Fixed before the page's own scripts run, and never unset by them.
    return R"JS(Object.defineProperty(window, "__ZENTROVE_TEST_BUILD__", { value: true, writable: false, configurable: false });)JS";
}

auto test_build_page_script() -> std::string { return test_build_page_script(test_hooks_enabled()); }

}  // namespace zt::shell::net
