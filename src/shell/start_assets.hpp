#pragma once
//! The start page's files, decompressed on a worker while the window and its web view start: the
//! page shell and the scripts and style sheets it names. The entry script alone took the main
//! thread 15-20 ms to decompress at the moment the page asked for it, with the page waiting.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/embedded_assets.hpp"

namespace zt::shell {

/// Starts decompressing the page shell ("/index.html") and the files under "/assets/" its script
/// and style sheet tags name. The worker copies the table it reads, so `assets` may go before it ends.
/// Main thread.
void prepare_start_assets(const config::embedded_assets& assets);

/// When `key` is one of the start page's files and was not handed out yet: hands its bytes (none
/// when they did not decompress) to `answer` on the main thread, at once or when they are ready,
/// and answers true. Each file is handed out once; a reload decompresses anew. Main thread.
[[nodiscard]] auto take_start_asset(const std::string& key, std::function<void(std::optional<std::string>)> answer)
    -> bool;

/// The files under "/assets/" that the script and style sheet tags of `page` name, in order.
[[nodiscard]] auto start_asset_keys(const std::string& page) -> std::vector<std::string>;

}  // namespace zt::shell
