#pragma once
//! The shell's network services: "http" (the interface's HTTP client), "upload" (file uploads and
//! downloads with progress) and "updater" (signed self-update).
//!
//! Wire protocol of "http", the one the interface's `ui/app/shell/http.ts` speaks:
//!   plugin:http|fetch {method, url, headers: [[name, value], …], body: Base64 | null,
//!                      proxy: {all: url | {url}} | null, connectTimeout: ms, timeout: ms,
//!                      maxRedirections: n}                        -> rid (number)
//!       The URL must pass the granted URL scope, and so must every redirect target. The transfer
//!       starts at once on its own thread; no environment proxy is ever used.
//!   plugin:http|fetch_send {rid}       -> {status, statusText, url, headers: [[name, value], …], rid}
//!       once the final response's head has arrived (rejects with the transfer's error).
//!   plugin:http|fetch_read_body {rid}  -> {data: Base64, done: bool}
//!       the body bytes that arrived since the last read (waits for at least one, so a streamed
//!       answer reaches the page as it is sent); `done` once the body has ended; rejects with the
//!       error when the connection breaks. At most 1 MiB waits unread; beyond that the transfer pauses.
//!   plugin:http|fetch_cancel {rid}     -> null; stops the transfer, pending calls reject with
//!       "Request cancelled".
//!
//! "upload": plugin:upload|download {id, url, filePath, headers?: {name: value}, proxy?} -> null,
//!   written to a temporary file beside `filePath` and renamed over it only when complete;
//!   plugin:upload|upload {id, url, filePath, method?: "POST", headers?} -> the response text.
//!   Both send `progress_event` {id, progress (bytes of this step), progressTotal (bytes so far),
//!   total (0 when unknown)}. `filePath` must lie where the file-system service may write (download)
//!   or read (upload).
//!
//! "updater": see updater.hpp.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/plugin.hpp"

namespace zt::shell::net {

/// Event of the upload service's progress.
inline constexpr const char* progress_event = "upload://progress";

/// "http".
[[nodiscard]] auto make_http_service() -> plugin_ptr;
/// "upload".
[[nodiscard]] auto make_upload_service() -> plugin_ptr;

/// Settings of the updater that tests replace; the program uses the defaults.
struct updater_options {
    /// Feed addresses and key; empty: the plugin settings "updater" of the configuration.
    std::vector<std::string> endpoints = {};
    std::string pubkey = {};
    /// The installed program that an update replaces; empty: this process's executable.
    std::filesystem::path target = {};
    /// The running version; empty: the package version.
    std::string current_version = {};
    /// The restart after a successful install, once the window's close decision lets it through;
    /// unset: the program starts again from the new executable.
    std::function<void(application&)> restart = {};
};

/// "updater".
[[nodiscard]] auto make_updater_service(updater_options options = {}) -> plugin_ptr;

}  // namespace zt::shell::net
