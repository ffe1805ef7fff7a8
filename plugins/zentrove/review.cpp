/*
 * Keeps a small JSON record of launches and judges from it whether a review prompt would be due. A
 * launch takes the folder lock, loads, counts and saves; a review request only loads and judges,
 * without the lock. Loading turns each problem into the default state and saving merely logs, so
 * neither path has an error to pass on.
 */
#include "plugins/zentrove/review.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <limits>
#include <set>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "common/atomic_file.hpp"
#include "common/log.hpp"
#include "common/paths.hpp"
#include "common/json_reader.hpp"

namespace zt::plugins::review {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view target = "zentrove::review";
// Both spans are in seconds, like the stored times: 7 * 86400 = 604800 here, and 120 * 86400 =
// 10368000 for the cooldown.
constexpr std::int64_t week = 604800;
constexpr std::int64_t cooldown_secs = 10368000;

// Days since 1970-01-01 to the proleptic Gregorian year (civil-from-days).
auto year_of_days(std::int64_t days) -> std::int64_t {
    // Moves day zero to 1 March of year 0, so that a leap day falls at the end of its counting
    // year. Day 0 (1970-01-01) becomes 719468, which gives era 4, day 135080 of the era, year 369
    // of the era and thus y = 1969.
    days += 719468;
    // An era is 400 years, or 146097 days. Integer division truncates toward zero, so negative
    // days are shifted first to round down: -1 must give era -1, not 0.
    std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    std::int64_t doe = days - era * 146097;
    // Takes out the leap days passed so far, so that dividing by 365 gives a year of the era from
    // 0 to 399.
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t y = yoe + era * 400;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    // Months count from March as 0, so 10 and 11 are January and February, which belong to the
    // next calendar year. Day 0 has doy 306 and mp 10, hence m = 1 and 1969 + 1 = 1970.
    std::int64_t m = mp + (mp < 10 ? 3 : -9);
    return m <= 2 ? y + 1 : y;
}

auto current_year(std::int64_t now) -> std::int64_t {
    // Rounds down for times before 1970 too: -1 second gives day -1, where plain division would
    // give day 0.
    std::int64_t days = now >= 0 ? now / 86400 : -((-now + 86399) / 86400);
    std::int64_t y = year_of_days(days);
    // Years outside what a calendar date can carry count as 1970.
    if (y < -262143 || y > 262142) return 1970;
    return y;
}

// An exclusive lock on the state file's folder, held while a launch reads, counts and writes the
// state: starts at the same moment (second launches handing over to the first) would otherwise
// read the same count and lose launches. Where the folder cannot be locked, the step runs unlocked.
class folder_lock {
public:
    // Close-on-exec keeps child programs from inheriting the descriptor, which would hold the lock
    // after this process closes its own.
    explicit folder_lock(const fs::path& folder) : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ < 0) return;
        int r;
        // A signal can interrupt the blocking wait; that is no failure, so the wait starts again.
        do r = ::flock(fd_, LOCK_EX);
        while (r != 0 && errno == EINTR);
        if (r != 0) {
            ::close(fd_);
            // Marks the object as holding nothing, so the destructor does not close the descriptor
            // a second time.
            fd_ = -1;
        }
    }
    ~folder_lock() {
        if (fd_ >= 0) ::close(fd_);  // releases the lock
    }
    // A copy would close the same descriptor and give up the lock while the other object still
    // counts on it.
    folder_lock(const folder_lock&) = delete;
    auto operator=(const folder_lock&) -> folder_lock& = delete;

private:
    int fd_;
};

}  // namespace

auto skip_reason_name(skip_reason r) -> std::string {
    switch (r) {
        case skip_reason::not_app_store: return "not-app-store";
        case skip_reason::too_new: return "too-new";
        case skip_reason::cooldown: return "cooldown";
        case skip_reason::quota: return "quota";
        case skip_reason::no_foreground_scene: return "no-foreground-scene";
        case skip_reason::allowed: break;
    }
    return {};
}

auto review_skip_reason(const review_state& s, std::int64_t now, bool store_eligible) -> skip_reason {
    if (!store_eligible) return skip_reason::not_app_store;
    // An unknown first launch counts as too new. Exactly 604800 seconds is old enough, and the
    // fifth launch is the first that passes.
    if (!s.first_launch_at || now - *s.first_launch_at < week || s.launch_count <= 4) return skip_reason::too_new;
    // A last prompt dated after `now`, as when the clock was set back, gives a negative difference
    // and so also counts as cooldown.
    if (s.last_prompted_at && now - *s.last_prompted_at < cooldown_secs) return skip_reason::cooldown;
    // The count matters only while its tag names the current year; a tag from another year leaves
    // the quota unused without any reset of the record.
    if (s.year_tag && *s.year_tag == current_year(now) && s.year_count >= 2) return skip_reason::quota;
    return skip_reason::allowed;
}

auto now_unix_secs() -> std::int64_t {
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return secs < 0 ? 0 : static_cast<std::int64_t>(secs);
}

auto encode(const review_state& s) -> std::string {
    // The ordered type writes members as they are assigned here, so the order of these statements
    // is part of the file's format; plain `json` would sort them by name.
    nlohmann::ordered_json j;
    auto opt = [](const auto& v) -> nlohmann::ordered_json { return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr); };
    j["firstLaunchAt"] = opt(s.first_launch_at);
    j["launchCount"] = s.launch_count;
    j["lastPromptedAt"] = opt(s.last_prompted_at);
    j["yearTag"] = opt(s.year_tag);
    j["yearCount"] = s.year_count;
    return j.dump(2);
}

auto decode(std::string_view bytes) -> result<review_state> {
    auto doc = json_reader::parse_object(bytes);
    if (!doc) return fail(doc.error());
    review_state s;
    const auto& o = *doc;
    if (auto r = json_reader::optional_int<std::int64_t>(o, "firstLaunchAt", "i64"); !r) return fail(r.error());
    else s.first_launch_at = *r;
    // `value_or(0)` treats an absent count and a null one alike, which is why the loop at the end
    // looks for nulls separately.
    if (auto r = json_reader::optional_int<std::uint32_t>(o, "launchCount", "u32"); !r) return fail(r.error());
    else s.launch_count = r->value_or(0);
    if (auto r = json_reader::optional_int<std::int64_t>(o, "lastPromptedAt", "i64"); !r) return fail(r.error());
    else s.last_prompted_at = *r;
    if (auto r = json_reader::optional_int<std::int32_t>(o, "yearTag", "i32"); !r) return fail(r.error());
    else s.year_tag = *r;
    if (auto r = json_reader::optional_int<std::uint32_t>(o, "yearCount", "u32"); !r) return fail(r.error());
    else s.year_count = r->value_or(0);
    // A present but null count is a type error, not a default.
    for (const char* key : {"launchCount", "yearCount"})
        if (auto it = o.find(key); it != o.end() && it->is_null())
            return fail(fmt::format("invalid type: null, expected u32"), error_kind::parse);
    return s;
}

auto review_state_path() -> std::optional<fs::path> {
    auto dir = paths::app_data_dir();
    if (!dir) return std::nullopt;
    return *dir / "review-prompt.json";
}

auto load_review_state() -> review_state {
    auto path = review_state_path();
    if (!path) {
        log::warn(target, "zentrove: review state path unavailable; prompt withheld");
        return {};
    }
    std::ifstream in(*path, std::ios::binary);
    if (!in) {
        // A missing file is the normal case before the first save, so it gives the defaults
        // without a warning.
        if (errno != ENOENT) log::warn(target, "zentrove: failed to read review state: {}", std::strerror(errno));
        return {};
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        log::warn(target, "zentrove: failed to read review state: {}", std::strerror(errno));
        return {};
    }
    auto s = decode(bytes);
    // The defaults returned here have no first launch and a zero count, so the next recorded
    // launch begins a new record in place of the unreadable one.
    if (!s) {
        log::warn(target, "zentrove: review state unreadable ({}); starting over", s.error().message);
        return {};
    }
    return *s;
}

void save_review_state(const review_state& s) {
    auto path = review_state_path();
    if (!path) return;
    std::error_code ec;
    fs::create_directories(path->parent_path(), ec);
    if (ec) {
        log::warn(target, "zentrove: failed to create review state dir: {}", ec.message());
        return;
    }
    auto bytes = encode(s);
    // A temporary name of its own per write (the shared staged-file pattern, which start-up
    // clears when a write was cut short), so simultaneous writers never rename each other's file.
    auto file = staged_file::open(*path);
    if (!file) {
        log::warn(target, "zentrove: failed to write review state: {}", file.error().message);
        return;
    }
    // The existing record is replaced only at the commit, so returning early here leaves it as it
    // was.
    if (auto w = (*file)->append(bytes); !w) {
        log::warn(target, "zentrove: failed to write review state: {}", w.error().message);
        return;
    }
    if (auto c = (*file)->commit(); !c) log::warn(target, "zentrove: failed to commit review state: {}", c.error().message);
}

void record_launch() {
    auto now = now_unix_secs();
    // Declared at function level so that the lock lasts until after the save; a narrower scope
    // would let another start read the old count in between.
    std::optional<folder_lock> locked;
    if (auto path = review_state_path()) {
        std::error_code ec;
        // The folder must exist before it can be opened for locking, which matters on the very
        // first launch.
        fs::create_directories(path->parent_path(), ec);  // a failure is reported by the save
        locked.emplace(path->parent_path());
    }
    auto s = load_review_state();
    if (!s.first_launch_at) s.first_launch_at = now;
    // Stops at the maximum, since wrapping round to 0 would make a long-used installation look too
    // new.
    if (s.launch_count < std::numeric_limits<std::uint32_t>::max()) ++s.launch_count;
    save_review_state(s);
}

auto request_review() -> review_response {
    auto now = now_unix_secs();
    auto s = load_review_state();
    // With eligibility false the policy's first test decides, so the loaded state does not affect
    // the answer, which is "not-app-store".
    auto reason = review_skip_reason(s, now, /*store_eligible=*/false);
    if (reason == skip_reason::allowed) return {false, skip_reason_name(skip_reason::no_foreground_scene)};
    return {false, skip_reason_name(reason)};
}

}  // namespace zt::plugins::review
