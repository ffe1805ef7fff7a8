#pragma once
//! The launch record and the review-request policy. The desktop build is never store-eligible,
//! so a request always answers that no prompt was shown; launches are still counted.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.hpp"

namespace zt::plugins::review {

/// Content of "review-prompt.json"; members in the order they are written.
struct review_state {
    std::optional<std::int64_t> first_launch_at;   // "firstLaunchAt", Unix seconds
    std::uint32_t launch_count = 0;                // "launchCount", saturates
    std::optional<std::int64_t> last_prompted_at;  // "lastPromptedAt"
    std::optional<std::int32_t> year_tag;          // "yearTag"
    std::uint32_t year_count = 0;                  // "yearCount"

    friend auto operator==(const review_state&, const review_state&) -> bool = default;
};

/// Policy outcomes; `allowed` has no name.
enum class skip_reason : std::uint8_t { not_app_store = 0, too_new = 1, cooldown = 2, quota = 3, no_foreground_scene = 4, allowed = 255 };

/// "not-app-store", "too-new", "cooldown", "quota", "no-foreground-scene"; empty for `allowed`.
[[nodiscard]] auto skip_reason_name(skip_reason r) -> std::string;

/// The first failing test decides: eligibility, age and launches, cooldown, yearly quota.
[[nodiscard]] auto review_skip_reason(const review_state& s, std::int64_t now, bool store_eligible) -> skip_reason;

/// Whole seconds since the epoch; 0 for a clock before 1970.
[[nodiscard]] auto now_unix_secs() -> std::int64_t;

/// The file's exact bytes: two-space pretty JSON, nulls written, no final line break.
[[nodiscard]] auto encode(const review_state& s) -> std::string;

/// Reads the file's bytes; refuses duplicate keys, wrong types, out-of-range values and trailing text.
[[nodiscard]] auto decode(std::string_view bytes) -> result<review_state>;

/// The application data folder joined with "review-prompt.json", or none when it is unknown.
[[nodiscard]] auto review_state_path() -> std::optional<std::filesystem::path>;

/// Never fails: every problem is logged and gives the default state.
[[nodiscard]] auto load_review_state() -> review_state;

/// Writes through a temporary file of its own in the same folder and a rename; problems are logged
/// and otherwise ignored.
void save_review_state(const review_state& s);

/// One start of the program: first launch set when absent, count one higher, saved. Starts at the
/// same moment take turns (a lock on the state's folder), so each is counted.
void record_launch();

/// The answer of `request_review` as compact JSON members (`requested`, then `reason`).
struct review_response {
    bool requested = false;
    std::string reason;
};

/// Reads the state and judges it with eligibility false; never saves, never prompts.
[[nodiscard]] auto request_review() -> review_response;

}  // namespace zt::plugins::review
