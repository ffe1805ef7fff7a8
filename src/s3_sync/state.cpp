/*
 * Keeps the baseline that a synchronisation run compares both sides with: reads it strictly from
 * JSON, falls back to an empty one, and writes it back in two steps. Loading accepts a stored
 * state only if it parses and belongs to the same endpoint, bucket and prefix as the given
 * settings. Saving is split so that a run can call prepare_state_save before its transfers and
 * commit_state_save after them, with the pending_state carrying the open temporary file from one
 * to the other.
 */
#include "s3_sync/state.hpp"

#include <array>
#include <fstream>
#include <limits>
#include <system_error>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "common/atomic_file.hpp"
#include "common/utf8.hpp"
#include "s3_sync/keys.hpp"
#include "s3_sync/plan.hpp"
#include "s3_sync/s3_log.hpp"

namespace zt::s3_sync {
namespace fs = std::filesystem;
namespace {

// Builds a sync_state straight from the reader's events, so that doubled members, missing members,
// wrong types and out-of-range numbers are all caught (the tree reader would keep the last duplicate).
class state_reader : public nlohmann::json_sax<nlohmann::json> {
public:
    sync_state state;
    // Set only when the top object closes with its five known members seen; until then the state
    // may be half filled.
    bool ok = false;

    auto null() -> bool override { return scalar(kind::null, 0, 0); }
    auto boolean(bool) -> bool override { return scalar(kind::other, 0, 0); }
    auto number_integer(number_integer_t v) -> bool override { return scalar(kind::integer, v, 0); }
    auto number_unsigned(number_unsigned_t v) -> bool override { return scalar(kind::unsigned_, 0, v); }
    auto number_float(number_float_t, const string_t&) -> bool override { return scalar(kind::other, 0, 0); }
    auto string(string_t& v) -> bool override {
        if (skip_ > 0) return true;
        // A string is acceptable in an entry only under an unknown name, since the three known
        // members are numbers.
        if (depth_ == 3) return entry_key_unknown();
        if (depth_ != 1) return false;
        if (key_ == "endpoint") state.endpoint = v;
        else if (key_ == "bucket") state.bucket = v;
        else if (key_ == "prefix") state.prefix = v;
        else return key_is_unknown_top();
        return true;
    }
    auto binary(binary_t&) -> bool override { return false; }

    auto start_object(std::size_t) -> bool override {
        if (skip_ > 0) return ++skip_, true;
        if (depth_ == 0) return depth_ = 1, true;
        if (depth_ == 1 && key_ == "files") return depth_ = 2, true;
        // A known member such as "endpoint" must not hold an object: the left side is then false,
        // which stops the parser. An unknown one is skipped with all it contains.
        if (depth_ == 1) return key_is_unknown_top() && (skip_ = 1, true);
        if (depth_ == 2) {
            // Cleared for each entry, or members seen in the previous file would hide missing ones
            // in this file.
            entry_ = {};
            entry_seen_ = {};
            return depth_ = 3, true;
        }
        if (depth_ == 3) return skip_ = 1, true;  // an unknown member holding an object
        return false;
    }
    auto end_object() -> bool override {
        if (skip_ > 0) return --skip_, true;
        if (depth_ == 3) {
            // An entry reaches the map only here, complete, so a file with a missing member
            // refuses the whole text instead of getting zeros.
            if (!(entry_seen_[0] && entry_seen_[1] && entry_seen_[2])) return false;
            state.files[entry_key_] = entry_;
            depth_ = 2;
            return true;
        }
        if (depth_ == 2) return depth_ = 1, true;
        if (depth_ == 1) {
            for (bool s : top_seen_)
                if (!s) return false;
            ok = true;
            depth_ = 0;
            return true;
        }
        return false;
    }
    auto start_array(std::size_t) -> bool override {
        if (skip_ > 0) return ++skip_, true;
        if (depth_ == 1) return key_is_unknown_top() && (skip_ = 1, true);
        if (depth_ == 3) return entry_key_unknown() && (skip_ = 1, true);
        return false;
    }
    auto end_array() -> bool override {
        if (skip_ > 0) return --skip_, true;
        return false;
    }
    auto key(string_t& k) -> bool override {
        // Names inside a skipped value are not recorded, so key_ and the seen flags still describe
        // the level outside it.
        if (skip_ > 0) return true;
        if (depth_ == 1) {
            key_ = k;
            static const std::array<const char*, 5> names{"version", "endpoint", "bucket", "prefix", "files"};
            for (std::size_t i = 0; i < names.size(); ++i) {
                if (k != names[i]) continue;
                if (top_seen_[i]) return false;
                top_seen_[i] = true;
            }
            return true;
        }
        if (depth_ == 2) {
            // The previous entry was stored when it closed, so the map itself shows a doubled
            // path.
            if (state.files.count(k)) return false;
            entry_key_ = k;
            return true;
        }
        if (depth_ == 3) {
            key_ = k;
            static const std::array<const char*, 3> names{"size", "local_mtime", "remote_mtime"};
            for (std::size_t i = 0; i < names.size(); ++i) {
                if (k != names[i]) continue;
                if (entry_seen_[i]) return false;
                entry_seen_[i] = true;
            }
            return true;
        }
        return false;
    }
    // Returning false makes a syntax error end sax_parse with false instead of an exception.
    auto parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) -> bool override { return false; }

private:
    // The reader reports whole numbers without a minus sign as unsigned and those with one as
    // integer. Fractions, and whole numbers too large for 64 bits, arrive as floats and count as
    // other.
    enum class kind { null, integer, unsigned_, other };

    auto key_is_unknown_top() const -> bool {
        return key_ != "version" && key_ != "endpoint" && key_ != "bucket" && key_ != "prefix" && key_ != "files";
    }
    auto entry_key_unknown() const -> bool { return key_ != "size" && key_ != "local_mtime" && key_ != "remote_mtime"; }

    auto scalar(kind k, std::int64_t i, std::uint64_t u) -> bool {
        if (skip_ > 0) return true;
        if (depth_ == 1) {
            if (key_ == "version") {
                // Checked before the cast, which would otherwise wrap: 4294967296 would become 0.
                if (k == kind::unsigned_ && u <= std::numeric_limits<std::uint32_t>::max())
                    return state.version = static_cast<std::uint32_t>(u), true;
                return false;
            }
            return key_is_unknown_top();
        }
        if (depth_ == 3) {
            if (key_ == "size") {
                if (k != kind::unsigned_) return false;
                entry_.size = u;
                return true;
            }
            if (key_ == "local_mtime" || key_ == "remote_mtime") {
                std::int64_t v;
                // Both signs are allowed for times. An unsigned value above the signed maximum is
                // refused: 9223372036854775808 is a possible size but not a possible time.
                if (k == kind::integer) v = i;
                else if (k == kind::unsigned_ && u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                    v = static_cast<std::int64_t>(u);
                else return false;
                (key_ == "local_mtime" ? entry_.local_mtime : entry_.remote_mtime) = v;
                return true;
            }
            return true;  // unknown member of an entry
        }
        // Reached when the whole text is a bare value, or when a path in "files" holds one instead
        // of an object.
        return false;
    }

    // Level of the open object: 0 outside, 1 the top object, 2 "files", 3 one file's entry.
    // Skipped values leave it unchanged.
    int depth_ = 0;
    // Number of open objects and arrays inside an unknown member. For "extra": {"a": [1]} it goes
    // 1, 2, 1, 0, and normal reading resumes at 0.
    int skip_ = 0;
    // Last member name at level 1 or 3. Paths go to entry_key_ instead, because reading an entry's
    // members overwrites this one.
    std::string key_;
    std::string entry_key_;
    sync_state_entry entry_;
    std::array<bool, 3> entry_seen_{};
    std::array<bool, 5> top_seen_{};
};

}  // namespace

auto fresh_sync_state(const s3_config& config) -> sync_state {
    sync_state s;
    s.version = 1;
    // Put into the same form as the stored values, so that a stray space in the settings does not
    // discard a baseline.
    s.endpoint = utf8::trim_white_space(config.endpoint);
    s.bucket = utf8::trim_white_space(config.bucket);
    s.prefix = normalize_prefix(config.prefix);
    return s;
}

auto parse_sync_state(std::string_view text) -> std::optional<sync_state> {
    if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;  // the reader would skip it silently
    state_reader reader;
    bool parsed = false;
    try {
        // The last argument makes the parser refuse anything but white space after the top object.
        parsed = nlohmann::json::sax_parse(text, &reader, nlohmann::json::input_format_t::json, true);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!parsed || !reader.ok) return std::nullopt;
    return std::move(reader.state);
}

auto serialize_sync_state(const sync_state& state) -> std::string {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["version"] = 1u;
    j["endpoint"] = state.endpoint;
    j["bucket"] = state.bucket;
    j["prefix"] = state.prefix;
    auto files = nlohmann::ordered_json::object();
    // The map is unordered, so the order of files in the text can differ between saves; nothing
    // may rely on it.
    for (const auto& [path, e] : state.files) {
        nlohmann::ordered_json entry = nlohmann::ordered_json::object();
        entry["size"] = e.size;
        entry["local_mtime"] = e.local_mtime;
        entry["remote_mtime"] = e.remote_mtime;
        files[path] = std::move(entry);
    }
    j["files"] = std::move(files);
    // Non-ASCII text is written as it is. Invalid UTF-8 in a path is replaced, where the default
    // handler would throw.
    return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

auto load_sync_state(const data_root_fn& data_root, const s3_config& config) -> sync_state {
    if (auto root = data_root()) {
        std::error_code ec;
        auto legacy = *root / legacy_file_name;
        if (fs::symlink_status(legacy, ec).type() != fs::file_type::not_found && !ec) {
            // symlink_status looks at the entry itself, so a link of this name is removed and not
            // its target. A folder stays.
            if (!fs::is_directory(fs::symlink_status(legacy, ec))) fs::remove(legacy, ec);
        }
    }
    // Serves both as the fallback of each return below and as the normalised form the stored state
    // is compared with.
    auto fresh = fresh_sync_state(config);
    auto root = data_root();
    if (!root) return fresh;
    auto text = read_whole_file(*root / state_file_name);
    if (!text) return fresh;
    auto state = parse_sync_state(*text);
    if (!state) return fresh;
    if (state->endpoint == fresh.endpoint && state->bucket == fresh.bucket && state->prefix == fresh.prefix) return *state;
    log_info("Sync state config mismatch (endpoint/bucket/prefix changed); starting fresh baseline");
    return fresh;
}

auto prepare_state_save(const data_root_fn& data_root) -> result<pending_state> {
    auto root = data_root();
    if (!root) return fail(root.error());
    // A first run into an empty profile makes the data folder, as its downloads would.
    std::error_code ec;
    // An error here is not reported by itself; what decides is whether the temporary file below
    // can be opened.
    if (!fs::exists(*root, ec)) fs::create_directories(*root, ec);
    // Replaced whole through a temporary file, so that a crash never leaves half a baseline.
    auto target = *root / state_file_name;
    auto file = zt::staged_file::open(target);
    if (!file) return fail(file.error());
    return pending_state{std::move(target), std::move(*file)};
}

auto commit_state_save(pending_state& pending, const sync_state& state) -> result<void> {
    auto written = pending.file->append(serialize_sync_state(state));
    // Commit is tried only after a complete append, so a partly written text does not take the
    // state file's name. Either failure leads to the unlink.
    if (written) written = pending.file->commit();
    if (!written) ::unlink(pending.target.c_str());
    return written;
}

auto save_sync_state(const data_root_fn& data_root, const sync_state& state) -> result<void> {
    auto pending = prepare_state_save(data_root);
    // Failing here leaves the old state file in place, since only the commit step removes it.
    if (!pending) return fail(pending.error());
    return commit_state_save(*pending, state);
}

}  // namespace zt::s3_sync
