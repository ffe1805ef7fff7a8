/*
 * Entry points for running a bucket synchronisation, listing the remote files and testing a
 * connection. Runs share one process-wide flag, so at most one is under way; listing and testing
 * do not take it and may overlap a run. Each call works from the configuration it is given, and
 * failures come back as results, with the connection test adding advice to the raw diagnostic.
 */
#include <atomic>

#include <fmt/format.h>

#include "s3_sync/keys.hpp"
#include "s3_sync/remote.hpp"
#include "s3_sync/run.hpp"
#include "s3_sync/s3_log.hpp"
#include "s3_sync/s3_sync.hpp"

namespace zt::s3_sync {
namespace {

std::atomic<bool> g_running{false};

// Held for the length of one run; a second run is refused rather than queued, so that the interface
// (auto-sync at start plus the settings button) never stacks runs behind each other.
class run_guard {
public:
    // `exchange` sets the flag and returns its old value in one atomic step, so of two threads
    // arriving together only one sees false and becomes the holder.
    run_guard() : held_(!g_running.exchange(true)) {}
    ~run_guard() {
        // Only the holder clears the flag. If a refused guard cleared it as well, a third caller
        // could start while the first run was still going.
        if (held_) g_running = false;
    }
    run_guard(const run_guard&) = delete;
    auto operator=(const run_guard&) -> run_guard& = delete;
    [[nodiscard]] auto held() const -> bool { return held_; }

private:
    bool held_;
};

const char* auth_text =
    "Authentication failed. Possible causes:\n"
    "1. Access Key or Secret Key is wrong\n"
    "2. Region mismatch (for non-AWS S3, try 'auto' or leave empty)\n"
    "3. Secret Key may have leading/trailing spaces";
const char* unauthorized_text =
    "401 Unauthorized. Possible causes:\n"
    "1. Access Key or Secret Key is incorrect\n"
    "2. Region is wrong (for non-AWS services, try 'auto' or empty string)\n"
    "3. The service may not support AWS Signature V4";

// The connection test's text for a failed request: the first rule that matches.
auto friendly_connection_text(const s3_request_error& e) -> std::string {
    auto d = e.diagnostic();
    auto has = [&](const char* s) { return d.find(s) != std::string::npos; };
    if (e.kind == request_error_kind::dispatch) return "Network error: cannot reach the endpoint. Check your endpoint URL and network.";
    if (has("NoSuchBucket") || has("NotFound")) return "Bucket not found. Check bucket name and region.";
    // Stands before the status rules because a 403 answer can carry either of these codes: with
    // SignatureDoesNotMatch the user is told to check the keys, not that permission is lacking.
    if (has("InvalidAccessKeyId") || has("SignatureDoesNotMatch")) return auth_text;
    // By the answer's status and code: "301" also turns up inside request ids, lengths and headers.
    if (e.code == "PermanentRedirect" || e.status == 301) return "Wrong region. The bucket is in a different region.";
    if (has("status: StatusCode(401)")) return unauthorized_text;
    if (has("status: StatusCode(403)")) return "403 Forbidden. The credentials are valid but lack permission.";
    return "Connection failed";
}

}  // namespace

auto s3_sync(app_ptr app, const s3_config& config) -> result<sync_result> { return s3_sync(std::move(app), config, {}); }

auto s3_sync(app_ptr app, const s3_config& config, const run_options& options) -> result<sync_result> {
    // The guard must stay a named local declared before the work: it holds the flag until
    // `sync_bucket` has returned, and releases it on errors and exceptions too.
    run_guard guard;
    if (!guard.held()) return fail("A synchronisation is already running", error_kind::busy);
    return sync_bucket(app, config, options);
}

auto s3_sync_status(const s3_config& config) -> result<ordered_json> {
    auto client = build_s3_client(config);
    auto listed = list_remote(*client, config.bucket, normalize_prefix(config.prefix));
    // A listing error is passed on as it is, so no partial file list is returned.
    if (!listed) return fail(listed.error());
    ordered_json files = ordered_json::array();
    for (const auto& f : to_remote_files(*listed)) files.push_back(to_json(f));
    ordered_json out = ordered_json::object();
    out["remote_files"] = std::move(files);
    return out;
}

auto s3_test_connection(const s3_config& config) -> result<std::string> {
    log_info(fmt::format("Testing connection to bucket '{}' at '{}'", config.bucket, redact_endpoint(config.endpoint)));
    auto client = build_s3_client(config);
    auto page = client->list_objects_v2(config.bucket, normalize_prefix(config.prefix), std::nullopt, 1);
    if (page) {
        // A missing count is shown as 0. An empty result is still a success, since the request
        // itself was answered.
        auto count = page->key_count.value_or(0);
        log_info(fmt::format("Connection successful, found {} object(s)", count));
        return fmt::format("Connection successful. Found {} object(s).", count);
    }
    auto diagnostic = page.error().diagnostic();
    log_error(fmt::format("Connection failed: {}", diagnostic));
    // The error kind is network for every failure, wrong keys included; the cause can be told only
    // from the text.
    return fail(fmt::format("{}\n\nDebug info:\n{}", friendly_connection_text(page.error()), diagnostic), error_kind::network);
}

}  // namespace zt::s3_sync
