/*
 * Collects the whole bucket listing and converts it into a map for planning or a list with
 * readable times. list_remote follows continuation tokens until a page is no longer truncated, and
 * index_remote then turns its keys into relative paths. Both drop the synchronisation's own state
 * files.
 */
#include "s3_sync/remote.hpp"

#include <ctime>

#include <fmt/format.h>

#include "s3_sync/keys.hpp"

namespace zt::s3_sync {
namespace {

constexpr std::string_view state_name = ".s3-sync-state.json";
constexpr std::string_view legacy_name = ".s3-sync-deleted.json";

auto left_out_of_listing(std::string_view key) -> bool {
    return key.ends_with('/') || key.ends_with(state_name) || key.ends_with(legacy_name);
}

}  // namespace

auto list_remote(object_store& client, const std::string& bucket, const std::string& prefix)
    -> result<std::vector<remote_object>> {
    std::vector<remote_object> out;
    std::optional<std::string> token;
    for (;;) {
        auto page = client.list_objects_v2(bucket, prefix, token, std::nullopt);
        // One failed page discards the pages before it. A partial listing would make the absent
        // objects look deleted in the bucket, and the plan could then delete their local files.
        if (!page) return fail(fmt::format("list_objects error: {}", page.error().short_text()), error_kind::network);
        for (auto& o : page->objects)
            if (!left_out_of_listing(o.key)) out.push_back(std::move(o));
        if (!page->truncated) return out;
        // Asking again without a token would start over at the first page, for ever.
        if (!page->next_token || page->next_token->empty() || page->next_token == token)
            return fail(fmt::format("list_objects error: {}", "response error"),
                        error_kind::network);
        token = std::move(page->next_token);
    }
}

auto index_remote(const std::vector<remote_object>& objects, const std::string& configured_prefix) -> remote_file_map {
    remote_file_map map;
    for (const auto& o : objects) {
        auto rel = key_to_relative_path(o.key, configured_prefix);
        // No value means a key outside the prefix; an empty one means the key is the prefix
        // itself, which names no file.
        if (!rel || rel->empty()) continue;
        if (*rel == state_name || *rel == legacy_name) continue;
        // The slash in front limits the match to a whole file name in a subfolder, so
        // "maps/x.s3-sync-state.json" is not dropped here.
        if (rel->ends_with("/" + std::string(state_name)) || rel->ends_with("/" + std::string(legacy_name))) continue;
        map[*rel] = {static_cast<std::uint64_t>(o.size), o.last_modified};
    }
    return map;
}

auto rfc3339(std::int64_t seconds) -> std::string {
    // Years 1..9999 only, like the calendar types the format is made for.
    constexpr std::int64_t min_s = -62135596800;  // 0001-01-01T00:00:00Z
    constexpr std::int64_t max_s = 253402300799;  // 9999-12-31T23:59:59Z
    if (seconds < min_s || seconds > max_s) return {};
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (!gmtime_r(&t, &tm)) return {};
    // gmtime_r counts years from 1900 and months from 0, hence the offsets: 0 seconds gives
    // "1970-01-01T00:00:00+00:00".
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}+00:00", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                       tm.tm_min, tm.tm_sec);
}

auto to_remote_files(const std::vector<remote_object>& objects) -> std::vector<remote_file> {
    std::vector<remote_file> out;
    out.reserve(objects.size());
    // A time outside the range of rfc3339 becomes empty text; the object itself is still listed.
    for (const auto& o : objects) out.push_back({o.key, o.size, rfc3339(o.last_modified)});
    return out;
}

}  // namespace zt::s3_sync
