#pragma once
//! One page fetch over libcurl: GET with the product's user agent, a total time limit,
//! bounded redirects and a body read only up to its limit. Errors carry the user's texts.

#include <functional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "doc_convert/doc_convert.hpp"

namespace zt::doc_convert::detail {

/// What a fetch answers: the body of a 2xx response, or the user's text of the failure.
using fetched = std::function<void(zt::result<std::string>)>;

/// Starts fetching `request_url` on the process's transfer loop; the wait holds no thread. `done`
/// runs once, on the loop's thread (or at once when the fetch cannot start): it must not block.
void start_fetch(const std::string& request_url, const fetch_options& options, fetched done);

/// Fetches `request_url` and answers the body of a 2xx response, waiting on the calling thread.
[[nodiscard]] auto fetch_page(const std::string& request_url, const fetch_options& options)
    -> zt::result<std::string>;

/// Canonical reason phrase of an HTTP status, "<unknown status code>" when there is none.
[[nodiscard]] auto reason_phrase(long status) -> std::string_view;

}  // namespace zt::doc_convert::detail
