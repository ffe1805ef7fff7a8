#pragma once
//! The self-updater's feed and wire protocol.
//!
//! Feed: each endpoint names the manifest, a JSON text
//!   {"version": "1.12.0", "notes": "…", "pub_date": "2026-01-31T09:05:07Z",
//!    "platforms": {"linux-x86_64": {"url": "https://…/zentrove", "signature": "<signature>"}}}
//! and "<endpoint>.sig" holds the signature of the manifest's exact bytes. Both signatures use the
//! form of signature.hpp, made with the key of the plugin settings "updater" "pubkey". The manifest is
//! verified before it is read; the release (this platform's executable) is verified after download and
//! before anything is written. Only https addresses are fetched (http only on loopback).
//!
//! Commands:
//!   plugin:updater|check {proxy?, timeout? (ms), headers?: {name: value}}
//!       -> null when the feed has no newer version, else {rid, currentVersion, version, date, body, rawJson}
//!   plugin:updater|download {rid}               -> null (the verified release is kept in memory)
//!   plugin:updater|install {rid}                -> null, after replacing the executable; then restarts
//!   plugin:updater|download_and_install {rid}   -> both
//!   While downloading: `updater_event` {rid, event: "Started", data: {contentLength}}, any number of
//!   {rid, event: "Progress", data: {chunkLength}}, and {rid, event: "Finished"}.
//!   The restart after an install goes through the window's close decision (close_decision.hpp): it
//!   waits while the page keeps the window over unsaved work.
//!   A refusal of the check or the install reads "<reason>: <message>" (`refusal_text`), so the page
//!   can say why in the user's language while the log keeps the message.

#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace zt::shell::net {

/// Event of the updater's download progress.
inline constexpr const char* updater_event = "updater://download-progress";

/// The feed's platform key of this build ("linux-x86_64").
[[nodiscard]] auto updater_target() -> std::string;

/// Why the updater refused: "unreachable" (the feed or the release could not be fetched),
/// "untrusted" (a signature does not hold), "invalid-feed" (the manifest cannot be used), "install"
/// (the program file could not be replaced), "failed" (anything else).
[[nodiscard]] auto refusal_reason(error_kind kind) -> std::string_view;
/// The text a refusal reaches the page with: the reason, ": ", the error's message.
[[nodiscard]] auto refusal_text(const error& e) -> std::string;

/// A semantic version with its pre-release identifiers (build metadata is ignored).
struct version {
    uint64_t major = 0, minor = 0, patch = 0;
    std::string pre;
};
/// Reads "1.2.3", "v1.2.3-beta.1+build"; absent otherwise.
[[nodiscard]] auto parse_version(std::string_view text) -> std::optional<version>;
/// Precedence: negative, zero or positive.
[[nodiscard]] auto compare_versions(const version& a, const version& b) -> int;

}  // namespace zt::shell::net
