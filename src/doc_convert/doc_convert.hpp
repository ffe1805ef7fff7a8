#pragma once
//! Document and web-page conversion to Markdown: the two commands the AI assistant uses to
//! turn a local document or a fetched page into Markdown. Stateless; writes and logs nothing.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace zt::doc_convert {

/// Largest local file handed to the converter (500 MiB).
inline constexpr std::size_t file_input_limit = 524'288'000;
/// Largest fetched page body (20 MiB).
inline constexpr std::size_t page_input_limit = 20'971'520;
/// User agent of every page fetch.
inline constexpr std::string_view fetch_user_agent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/126.0 Safari/537.36";

/// Success value of `convert_url_to_markdown`; serialised as {"markdown", "sparse"} in this order.
struct url_markdown {
    std::string markdown;
    bool sparse = false;
};

/// Serialises `value` with `markdown` first and `sparse` second.
void to_json(nlohmann::ordered_json& j, const url_markdown& value);
/// Same, for callers that build plain `nlohmann::json` (member order is then the library's).
void to_json(nlohmann::json& j, const url_markdown& value);

/// Knobs of a page fetch; the defaults are the product's, tests shorten the time limit.
struct fetch_options {
    /// Total time for connecting, sending and reading the whole body.
    std::chrono::milliseconds time_limit{30'000};
    /// Redirects followed before the fetch fails.
    long max_redirects = 10;
    /// Bodies longer than this are refused without being read further.
    std::size_t body_limit = page_input_limit;
};

/// Fetches `url` (http or https only) and converts its HTML to Markdown. Blocking: the caller
/// runs it on a worker thread. The error message is the text the user sees.
[[nodiscard]] auto convert_url_to_markdown(const std::string& url) -> zt::result<url_markdown>;
/// Same with explicit fetch limits.
[[nodiscard]] auto convert_url_to_markdown(const std::string& url, const fetch_options& options)
    -> zt::result<url_markdown>;

/// What `convert_url_to_markdown_async` answers.
using converted = std::function<void(zt::result<url_markdown>)>;

/// The same without holding a thread while the page is fetched: the fetch waits on the transfer
/// loop, the conversion runs on the task runtime's blocking pool, and `done` is called there once.
void convert_url_to_markdown_async(const std::string& url, const fetch_options& options, converted done);

/// Converts the local file at `file_path` (used exactly as given) to Markdown. Blocking.
[[nodiscard]] auto convert_doc_to_markdown(const std::string& file_path) -> zt::result<std::string>;

/// True when a page whose Markdown came out thin looks drawn by script or nearly empty.
[[nodiscard]] auto is_sparse_page(std::string_view html, std::string_view markdown) -> bool;

}  // namespace zt::doc_convert
