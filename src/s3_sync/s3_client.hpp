#pragma once
//! The remote store the synchronisation talks to, and its S3 implementation: a small SigV4 client over
//! libcurl. Requests go out one at a time on the calling thread; nothing is shared between clients.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "s3_sync/s3_sync.hpp"

namespace zt::s3_sync {

/// The five ways an S3 request fails.
enum class request_error_kind { construction, timeout, dispatch, response, service };

/// A failed request with whatever the client knows about it. Never holds request headers or signatures.
struct s3_request_error {
    request_error_kind kind = request_error_kind::dispatch;
    std::string detail;       ///< transport or parse detail (all kinds)
    std::string code;         ///< service error code, e.g. NoSuchBucket
    std::string message;      ///< service error message
    long status = 0;          ///< HTTP status of the answer, 0 when none arrived
    std::vector<std::pair<std::string, std::string>> headers;  ///< answer headers
    std::string body;         ///< answer body, shortened, signing details removed

    /// "failed to construct request", "request has timed out", "dispatch failure", "response error",
    /// "service error".
    [[nodiscard]] auto short_text() const -> std::string;
    /// The kind's name followed by every detail, the status written "status: StatusCode(404)".
    [[nodiscard]] auto diagnostic() const -> std::string;
};

template <typename T>
using s3_result = tl::expected<T, s3_request_error>;

/// One object found by a listing.
struct remote_object {
    std::string key;
    std::int64_t size = 0;
    std::int64_t last_modified = 0;  ///< whole seconds since the epoch; 0 when none was sent
};

/// One page of a list-objects (version 2) answer.
struct list_page {
    std::vector<remote_object> objects;
    bool truncated = false;
    std::optional<std::string> next_token;
    std::optional<std::int64_t> key_count;
};

/// The body of a GetObject, or the failure met while reading it after a successful answer began.
struct object_body {
    std::string bytes;
    std::optional<s3_request_error> body_error;
};

/// What the synchronisation needs of a bucket; S3 implements it, tests may fake it.
class object_store {
public:
    virtual ~object_store() = default;
    virtual auto list_objects_v2(const std::string& bucket, const std::string& prefix,
                                 const std::optional<std::string>& continuation_token,
                                 std::optional<int> max_keys) -> s3_result<list_page> = 0;
    virtual auto put_object(const std::string& bucket, const std::string& key, std::string_view body)
        -> s3_result<void> = 0;
    /// The Last-Modified time of the object, when the answer has one.
    virtual auto head_object(const std::string& bucket, const std::string& key)
        -> s3_result<std::optional<std::int64_t>> = 0;
    virtual auto get_object(const std::string& bucket, const std::string& key) -> s3_result<object_body> = 0;
    virtual auto delete_object(const std::string& bucket, const std::string& key) -> s3_result<void> = 0;
};

/// How the S3 client reaches the service, after trimming.
struct client_settings {
    std::string endpoint;  ///< empty: the standard service, virtual-hosted addressing
    std::string region;    ///< empty: requests are signed for "us-east-1", the services' default
    std::string access_key;
    std::string secret_key;
    bool path_style = false;
};

/// A fresh client for `config`; logs its settings (never the secret). Sends nothing and cannot fail.
[[nodiscard]] auto build_s3_client(const s3_config& config) -> std::unique_ptr<object_store>;

/// The S3 client over given settings, without logging (tests).
[[nodiscard]] auto make_s3_client(client_settings settings) -> std::unique_ptr<object_store>;

/// Masks an access key id for the application log: first four characters, "...", last four.
[[nodiscard]] auto shorten_access_key(std::string_view key) -> std::string;

/// Parses a list-objects version 2 answer; a body that is no such answer is a response error.
[[nodiscard]] auto parse_list_page(std::string_view xml) -> s3_result<list_page>;

/// Seconds since the epoch of an ISO 8601 UTC time such as 2024-03-05T14:07:09.000Z; nothing when unreadable.
[[nodiscard]] auto parse_iso8601(std::string_view text) -> std::optional<std::int64_t>;

}  // namespace zt::s3_sync
