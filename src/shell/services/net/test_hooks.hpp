#pragma once
//! What a test build lets the environment change, so desktop tests can point the real program at
//! stand-ins on loopback. A build without the CMake option ZT_TEST_HOOKS (every release build)
//! ignores the environment here entirely.
//!
//!   ZT_UPDATER_FEED   the updater's one release feed; it is then verified with the tests' own key
//!                     (tests/standins/updater/test-key.pub), never with the release key.
//!   ZT_TEST_URL_MAP   "<prefix>=<loopback prefix>;…": an outgoing web address that starts with a
//!                     prefix is fetched from the mapped loopback address instead, after every
//!                     scope check has seen the original.
//!
//! The page learns that it runs in a test build from `window.__ZENTROVE_TEST_BUILD__`, which only a
//! test build's window defines (`test_build_page_script`); the interface's own test hooks, such as
//! the web-storage entry that points the cloud addresses at loopback stand-ins, wait for it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zt::shell::net {

/// Whether this build takes the test hooks from the environment.
[[nodiscard]] auto test_hooks_enabled() -> bool;

/// A feed and the key to verify it with.
struct feed_override {
    std::string endpoint;
    std::string pubkey;
};

/// The stand-in feed of `feed_env` (the value of ZT_UPDATER_FEED, or null), when `enabled`.
[[nodiscard]] auto stand_in_feed(const char* feed_env, bool enabled) -> std::optional<feed_override>;
/// The stand-in feed of this process's environment, if this is a test build.
[[nodiscard]] auto stand_in_feed() -> std::optional<feed_override>;

/// One prefix mapping; only loopback http targets are kept.
struct url_mapping {
    std::string from;
    std::string to;
};
/// Reads a ZT_TEST_URL_MAP text.
[[nodiscard]] auto parse_url_map(std::string_view text) -> std::vector<url_mapping>;
/// `url` with the first matching prefix replaced.
[[nodiscard]] auto map_url(const std::vector<url_mapping>& map, const std::string& url) -> std::string;
/// `url` as this process fetches it: mapped in a test build with ZT_TEST_URL_MAP, else unchanged.
[[nodiscard]] auto test_mapped_url(const std::string& url) -> std::string;

/// The page script that marks the page as a test build's, when `enabled`; empty otherwise.
[[nodiscard]] auto test_build_page_script(bool enabled) -> std::string;
/// This build's: the mark in a test build, nothing in a release.
[[nodiscard]] auto test_build_page_script() -> std::string;

}  // namespace zt::shell::net
