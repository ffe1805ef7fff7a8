/*
 * Carries out one synchronisation: scan the local folders, list the bucket, load the baseline,
 * plan, transfer and delete, then save the new baseline and the log. sync_bucket fills in missing
 * options and drives a run object, whose members are the state the steps share. local_, remote_
 * and old_ are filled before planning and only read afterwards, while next_ collects the baseline
 * to be saved. A path without an entry in next_ is forgotten, so what a step writes there, or
 * leaves out, decides how the next run judges that path. Failures of single files go to errors_
 * and the run continues.
 */
#include "s3_sync/run.hpp"

#include <algorithm>
#include <chrono>
#include <future>
#include <system_error>
#include <unordered_map>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "common/atomic_file.hpp"
#include "common/paths.hpp"
#include "common/runtime.hpp"
#include "common/utf8.hpp"
#include "s3_sync/keys.hpp"
#include "s3_sync/plan.hpp"
#include "s3_sync/remote.hpp"
#include "s3_sync/s3_log.hpp"
#include "s3_sync/state.hpp"
#include "s3_sync/sync_log.hpp"

#include "storage/storage.hpp"

namespace zt::s3_sync {
namespace fs = std::filesystem;
namespace {

using clock = std::chrono::steady_clock;

auto ms_since(clock::time_point t) -> long long {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - t).count();
}

auto errno_text() -> std::string { return std::error_code(errno, std::generic_category()).message(); }

struct stamp {
    std::uint64_t size = 0;
    std::int64_t mtime = 0;
    friend auto operator==(const stamp&, const stamp&) -> bool = default;
};

// Looks at the path itself, so for a link it describes the link and not its target. Times are
// whole seconds, and one before 1970 becomes 0. Any failure, not only a missing file, gives no
// stamp.
auto lstat_stamp(const fs::path& p) -> std::optional<stamp> {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
    return stamp{static_cast<std::uint64_t>(st.st_size), st.st_mtim.tv_sec < 0 ? 0 : static_cast<std::int64_t>(st.st_mtim.tv_sec)};
}

// File contents are read, written and removed on the runtime's blocking pool, one job at a time,
// while the run waits; a job that cannot complete answers "background task failed".
template <typename F>
auto on_blocking_pool(F&& job) -> result<typename std::invoke_result_t<F>::value_type> {
    using R = std::invoke_result_t<F>;
    auto& pool = zt::runtime::blocking();
    // Already on a pool thread the job runs directly; posting it and waiting could block for ever
    // if no other thread were free to take it.
    if (pool.get_executor().running_in_this_thread()) return job();
    std::packaged_task<R()> task(std::forward<F>(job));
    auto done = task.get_future();
    // A packaged_task can only be moved, so it is held by a shared pointer that the handler can
    // copy.
    boost::asio::post(pool, [t = std::make_shared<std::packaged_task<R()>>(std::move(task))] { (*t)(); });
    try {
        // Waiting here also keeps the caller's local variables alive, which the jobs capture by
        // reference.
        return done.get();
    } catch (const std::exception&) {
        return fail("background task failed", error_kind::internal);
    }
}

auto remove_file(const fs::path& p) -> result<void> {
    if (::unlink(p.c_str()) != 0) return fail(errno_text(), error_kind::io);
    return {};
}

// Serves a single call of execute, since lists, counters and next_ only grow and are not reset. It
// owns the store but keeps only references to the configuration and options, so both must outlive
// it.
class run {
public:
    run(app_ptr app, const s3_config& config, const run_options& options, std::unique_ptr<object_store> store)
        : app_(std::move(app)), config_(config), options_(options), store_(std::move(store)) {}

    auto execute() -> result<sync_result> {
        auto wall_start = std::chrono::system_clock::now();
        auto run_start = clock::now();
        log_info("Starting bidirectional sync (three-way)");
        if (!store_) store_ = build_s3_client(config_);

        auto root_r = options_.data_root();
        if (!root_r) return fail(root_r.error());
        root_ = *root_r;
        // Normalised once here, because object_key joins this prefix to paths without adding a
        // slash of its own.
        prefix_ = normalize_prefix(config_.prefix);

        line("=== S3 Sync Log ===");
        line("Time: " + local_time_text(wall_start, "%Y-%m-%d %H:%M:%S"));
        line("Mode: three-way (local \xC3\x97 remote \xC3\x97 last-sync baseline)");
        // These lines end up in the log, so the endpoint goes through redact_endpoint and the
        // access key through mask_key.
        line("Endpoint: " + redact_endpoint(config_.endpoint));
        line("Region: " + config_.region);
        line("Bucket: " + config_.bucket);
        line("Prefix: " + config_.prefix);
        line("Access Key: " + mask_key(config_.access_key));
        line("");

        // Local scan.
        auto t = clock::now();
        progress("scanning_local", "", 0, 0);
        std::vector<fs::path> stale_parts;
        for (const char* folder : {"maps", "trash", "images"}) {
            auto files = scan_local(root_ / folder, root_, &stale_parts);
            if (!files) {
                line(fmt::format("[scan_local] {}: ERROR - {}", folder, files.error().message));
                errors_.push_back(fmt::format("Walk {}: {}", folder, files.error().message));
                // A folder that could not be read must not look empty: each of its files known to
                // the baseline would seem deleted locally, and the plan would delete the objects
                // from the bucket. Freezing the folder keeps its paths out of the plan while the
                // other folders go on.
                frozen_.emplace_back(folder);
                continue;
            }
            line(fmt::format("[scan_local] {}: {} files", folder, files->size()));
            for (auto& f : *files) local_.insert_or_assign(f.path, std::move(f));
        }
        // Temporary files of a download of an earlier version that never finished (the program was
        // stopped mid-way).
        for (const auto& p : stale_parts) ::unlink(p.c_str());
        line(fmt::format("[scan_local] total: {} files, {}ms", local_.size(), ms_since(t)));
        line("");

        // Remote listing.
        t = clock::now();
        progress("scanning_remote", "", 0, 0);
        auto listed = list_remote(*store_, config_.bucket, prefix_);
        // Ends the run, unlike a failed local folder. With no listing, every local file that still
        // matches the baseline would look deleted in the bucket and be planned for local deletion.
        if (!listed) return fail(listed.error());
        line(fmt::format("[scan_remote] {} objects, {}ms", listed->size(), ms_since(t)));
        for (const auto& o : *listed) {
            auto rel = key_to_relative_path(o.key, config_.prefix);
            // A key outside the prefix has no relative path and is logged whole.
            line(fmt::format("  {} ({} bytes, mtime={})", rel ? *rel : o.key, o.size, o.last_modified));
        }
        line("");
        remote_ = index_remote(*listed, config_.prefix);

        // Baseline.
        auto state = load_sync_state(options_.data_root, config_);
        line(fmt::format("[baseline] {} file(s) from last successful sync", state.files.size()));
        line("");
        old_ = std::move(state.files);

        // Plan.
        t = clock::now();
        progress("computing_diff", "", 0, 0);
        // The planner needs only size and time, so both sides are reduced to the same stamp type
        // before they are compared.
        stamp_map local_stamps;
        for (const auto& [p, f] : local_) local_stamps.emplace(p, file_stamp{f.size, f.mtime});
        stamp_map remote_stamps;
        for (const auto& [p, r] : remote_) remote_stamps.emplace(p, file_stamp{r.first, r.second});
        auto plan = plan_sync(local_stamps, remote_stamps, old_, frozen_);
        // Uploads and local deletions need the full path that the scan found; downloads and bucket
        // deletions work from the relative path.
        auto uploads = resolve_local_paths(plan.uploads, local_);
        auto local_deletes = resolve_local_paths(plan.local_deletes, local_);
        result_.skipped = plan.skipped;
        line(fmt::format("[diff] {}ms", ms_since(t)));
        line(fmt::format("[diff] uploads={}, downloads={}, deletes={}, local_deletes={}, skipped={}", uploads.size(),
                         plan.downloads.size(), plan.deletes.size(), local_deletes.size(), plan.skipped));
        for (const auto& [p, _] : uploads) line("  UPLOAD  " + p);
        for (const auto& p : plan.downloads) line("  DOWNLOAD " + p);
        for (const auto& p : plan.deletes) line("  DELETE  " + p);
        for (const auto& [p, _] : local_deletes) line("  LOCAL_DELETE  " + p);
        line("");

        // Before the first transfer: a data folder that cannot take the new baseline ends the run
        // while the old one still describes both sides.
        auto pending = prepare_state_save(options_.data_root);
        if (!pending) {
            log_error(fmt::format("Sync state cannot be saved: {}", pending.error().message));
            return fail(fmt::format("{}{}", state_unwritable_prefix, pending.error().message), error_kind::io);
        }

        // Unchanged and skipped paths do not count towards progress: 2 uploads, 1 download and 1
        // local delete give a total of 4, and current_ runs from 1 to 4 across the phases.
        total_ = static_cast<std::uint32_t>(uploads.size() + plan.downloads.size() + plan.deletes.size() + local_deletes.size());
        current_ = 0;

        for (const auto& p : plan.unchanged) {
            auto l = local_.find(p);
            auto r = remote_.find(p);
            if (l == local_.end() || r == remote_.end()) continue;
            // Records the stamps seen in this run. A path that had no baseline but equal sizes on
            // both sides gets its first entry here, so that a later deletion on one side can be
            // told from a new file on the other.
            if (l->second.size == r->second.first) next_[p] = {l->second.size, l->second.mtime, r->second.second};
            else if (auto o = old_.find(p); o != old_.end()) next_[p] = o->second;
        }
        // A folder whose scan failed took no part: its baseline stays as it was.
        for (const auto& [p, e] : old_)
            if (is_below_folder(p, frozen_)) next_[p] = e;

        // The deleting phases come after the transfers. A finished transfer writes its new stamps
        // to next_, while a finished deletion leaves no entry and the path drops out of the
        // baseline.
        phase("upload", uploads, [&](const auto& item) { upload(item.first, item.second); });
        phase("download", plan.downloads, [&](const auto& p) { download(p); });
        phase("delete", plan.deletes, [&](const auto& p) { remote_delete(p); });
        phase("local_delete", local_deletes, [&](const auto& item) { local_delete(item.first, item.second); });

        sync_state out;
        out.version = 1;
        out.endpoint = utf8::trim_white_space(config_.endpoint);
        out.bucket = utf8::trim_white_space(config_.bucket);
        // The normalised form is stored, so "a" and "/a/" in the configuration both give "a/".
        out.prefix = prefix_;
        out.files = next_;
        if (auto saved = commit_state_save(*pending, out); saved) {
            line(fmt::format("[baseline] saved {} file(s)", next_.size()));
        } else {
            // The transfers are already done at this point, so a failed save is reported among the
            // errors and the run still returns its result.
            const auto& e = saved.error().message;
            line(fmt::format("[baseline] ERROR - {} file(s) not saved: {}", next_.size(), e));
            error(fmt::format("{}{}", state_not_saved_prefix, e));
            log_error(fmt::format("Sync state not saved: {}", e));
        }
        line("");

        (void)store_->delete_object(config_.bucket, prefix_ + legacy_file_name);

        line("=== Summary ===");
        line(fmt::format("uploaded: {}", result_.uploaded.size()));
        line(fmt::format("downloaded: {}", result_.downloaded.size()));
        line(fmt::format("deleted: {}", result_.deleted.size()));
        line(fmt::format("local_deleted: {}", result_.local_deleted.size()));
        line(fmt::format("skipped: {}", result_.skipped));
        line(fmt::format("errors: {}", errors_.size()));
        for (const auto& e : errors_) line("  ERROR: " + e);
        line(fmt::format("total duration: {}ms", ms_since(run_start)));
        log_info(fmt::format("Sync complete: uploaded={}, downloaded={}, deleted={}, local_deleted={}, skipped={}, errors={}",
                             result_.uploaded.size(), result_.downloaded.size(), result_.deleted.size(),
                             result_.local_deleted.size(), result_.skipped, errors_.size()));
        // Comes after the last line is added, since the log receives the lines collected up to
        // this call.
        write_sync_log(options_.log_root, wall_start, lines_);
        result_.errors = errors_;
        return result_;
    }

private:
    void line(std::string text) { lines_.push_back(std::move(text)); }

    // Sends one progress event to the application; without one the run works silently. The
    // scanning and planning stages pass 0 of 0, as their amount of work is not known beforehand.
    void progress(const char* action, const std::string& file, std::uint32_t current, std::uint32_t total) {
        if (!app_) return;
        nlohmann::ordered_json payload = {{"action", action}, {"file", file}, {"current", current}, {"total", total}};
        (void)app_->emit("s3-sync-progress", payload);
    }

    void error(std::string text) { errors_.push_back(std::move(text)); }

    // Handles the items one after another and logs the time of the whole phase; an empty list
    // leaves no trace in the log. The list may hold plain paths or pairs with a full path, as the
    // callback takes each item as it is.
    template <typename List, typename F>
    void phase(const char* name, const List& list, F&& each) {
        auto t = clock::now();
        for (const auto& item : list) each(item);
        if (list.empty()) return;
        line(fmt::format("[{}] {} files total, {}ms", name, list.size(), ms_since(t)));
        line("");
    }

    // Reads the file in full, sends it, and then records the version that was sent. The stamps
    // taken before the read and after the sending show whether the file changed in between.
    void upload(const std::string& rel, const fs::path& full) {
        auto key = object_key(prefix_, rel);
        progress("upload", rel, ++current_, total_);
        auto t = clock::now();
        // Must be taken before the read. Taken later, it could already describe an edit that the
        // bytes read do not contain, and the baseline would then hide that edit from the next run.
        auto before = lstat_stamp(full);
        auto bytes = on_blocking_pool([&]() -> result<std::string> {
            // A folder made a link since the scan is not read through.
            if (auto safe = check_local_path(root_, rel); !safe) return fail(safe.error());
            return read_whole_file(full);
        });
        if (!bytes) {
            line(fmt::format("[upload] {} ERROR read - {}", rel, bytes.error().message));
            error(fmt::format("Read {}: {}", rel, bytes.error().message));
            return;
        }
        auto put = store_->put_object(config_.bucket, key, *bytes);
        if (!put) {
            line(fmt::format("[upload] {} ERROR - {}", rel, put.error().short_text()));
            error(fmt::format("Upload {}: {}", rel, put.error().short_text()));
            return;
        }
        auto after = lstat_stamp(full);
        std::int64_t local_mtime = after ? after->mtime : 0;
        // Edited while it travelled: the baseline records the version that was read, so the next run
        // sees the newer local file as changed and uploads it again.
        if (before && (!after || *after != *before)) local_mtime = before->mtime;
        std::int64_t remote_mtime = 0;
        // The time comes from the store, because the listing was made before this upload. If it
        // cannot be had, 0 is recorded, which will not match the listed time, so the next run
        // treats the remote side as changed.
        if (auto h = store_->head_object(config_.bucket, key); h && *h) remote_mtime = **h;
        // The size is that of the bytes sent, not of the file as it is now, so that it agrees with
        // the object in the bucket.
        next_[rel] = {static_cast<std::uint64_t>(bytes->size()), local_mtime, remote_mtime};
        line(fmt::format("[upload] {} OK ({}ms, local_mtime={}, remote_mtime={})", rel, ms_since(t), local_mtime, remote_mtime));
        result_.uploaded.push_back(rel);
    }

    // Fetches the whole object into memory first and touches the target only when the body has
    // arrived complete and the local file is still as the scan saw it.
    void download(const std::string& rel) {
        progress("download", rel, ++current_, total_);
        auto t = clock::now();
        auto key = object_key(prefix_, rel);
        auto target = root_ / rel;
        // Checked before any folder is created, as create_directories would otherwise follow a
        // link and make folders at its target.
        if (auto safe = check_local_path(root_, rel); !safe) {
            line(fmt::format("[download] {} ERROR write - {}", rel, safe.error().message));
            error(fmt::format("Write {}: {}", rel, safe.error().message));
            return;
        }
        std::error_code ec;
        auto parent = target.parent_path();
        if (!fs::exists(parent, ec)) {
            fs::create_directories(parent, ec);
            if (ec) {
                line(fmt::format("[download] {} ERROR mkdir - {}", rel, ec.message()));
                error(fmt::format("Mkdir {}: {}", rel, ec.message()));
                return;
            }
        }
        // This is the time from the listing. If the object is replaced between the listing and the
        // fetch, the next listing shows another time and the path is compared again.
        std::int64_t remote_mtime = 0;
        if (auto r = remote_.find(rel); r != remote_.end()) remote_mtime = r->second.second;
        auto got = store_->get_object(config_.bucket, key);
        if (!got) {
            line(fmt::format("[download] {} ERROR - {}", rel, got.error().short_text()));
            error(fmt::format("Download {}: {}", rel, got.error().short_text()));
            return;
        }
        // A request can succeed and its body still break off, so this second test keeps incomplete
        // bytes from being written.
        if (got->body_error) {
            line(fmt::format("[download] {} ERROR read body - {}", rel, got->body_error->short_text()));
            error(fmt::format("Read S3 body {}: {}", rel, got->body_error->short_text()));
            return;
        }
        // Saved by the user since the scan: keep that edit; the next run compares it afresh.
        if (changed_since_scan(rel, target)) {
            keep_old_entry(rel);
            line(fmt::format("[download] {} ERROR write - {}", rel, changed_text));
            error(fmt::format("Write {}: {}", rel, changed_text));
            return;
        }
        // Beside the target, then renamed into place: an interrupted download never leaves a
        // half-written map where the old one was.
        if (auto w = on_blocking_pool([&] { return write_file_atomic(target, got->bytes); }); !w) {
            line(fmt::format("[download] {} ERROR write - {}", rel, w.error().message));
            error(fmt::format("Write {}: {}", rel, w.error().message));
            return;
        }
        // The new file carries the time of its writing, not that of the object. Recording that
        // local time lets the next scan find the file unchanged instead of uploading it back.
        auto after = lstat_stamp(target);
        std::int64_t local_mtime = after ? after->mtime : 0;
        next_[rel] = {static_cast<std::uint64_t>(got->bytes.size()), local_mtime, remote_mtime};
        line(fmt::format("[download] {} OK ({}ms, {} bytes, local_mtime={}, remote_mtime={})", rel, ms_since(t),
                         got->bytes.size(), local_mtime, remote_mtime));
        result_.downloaded.push_back(rel);
    }

    // Deletes an object whose local file is gone. Success needs no entry in next_, since the path
    // then exists on neither side.
    void remote_delete(const std::string& rel) {
        progress("delete", rel, ++current_, total_);
        auto t = clock::now();
        auto d = store_->delete_object(config_.bucket, object_key(prefix_, rel));
        if (d) {
            line(fmt::format("[delete] {} OK ({}ms)", rel, ms_since(t)));
            result_.deleted.push_back(rel);
            return;
        }
        line(fmt::format("[delete] {} ERROR - {}", rel, d.error().short_text()));
        error(fmt::format("Delete {}: {}", rel, d.error().short_text()));
        // Keeps the deletion pending: with the old entry the next run again sees an unchanged
        // object without a local file and plans the same deletion. Without it the object would
        // look new and be downloaded, bringing the deleted file back.
        if (auto o = old_.find(rel); o != old_.end()) next_[rel] = o->second;
    }

    // Removes a local file whose object is gone from the bucket, unless the file changed after the
    // plan was made.
    void local_delete(const std::string& rel, const fs::path& full) {
        progress("local_delete", rel, ++current_, total_);
        auto t = clock::now();
        if (changed_since_scan(rel, full)) {
            // With the old entry kept, the next run finds a local file that differs from the
            // baseline and no object, and therefore uploads the edit.
            keep_old_entry(rel);
            line(fmt::format("[local_delete] {} ERROR - {}", rel, changed_text));
            error(fmt::format("Local delete {}: {}", rel, changed_text));
            return;
        }
        if (auto removed = on_blocking_pool([&]() -> result<void> {
                // Never a file outside the data folder's own folders, through a link made since the scan.
                if (auto safe = check_local_path(root_, rel); !safe) return safe;
                return remove_file(full);
            });
            !removed) {
            const auto& e = removed.error().message;
            line(fmt::format("[local_delete] {} ERROR - {}", rel, e));
            error(fmt::format("Local delete {}: {}", rel, e));
            // As for a failed bucket deletion, the old entry makes the next run try again; without
            // it the leftover file would count as new and be uploaded.
            if (auto o = old_.find(rel); o != old_.end()) next_[rel] = o->second;
            return;
        }
        // The last image of a map takes the map's image folder with it.
        auto images = (root_ / "images").lexically_normal();
        auto parent = full.parent_path().lexically_normal();
        auto rel_to_images = parent.lexically_relative(images);
        // Tells picture folders from the others: for "images/abc/1.png" the parent relative to
        // "images" is "abc" and qualifies, while for "maps/x" it is "../maps" and is left alone.
        if (!rel_to_images.empty() && *rel_to_images.begin() != "..")
            (void)on_blocking_pool([&]() -> result<void> {
                ::rmdir(parent.c_str());  // only an empty folder goes
                return {};
            });
        line(fmt::format("[local_delete] {} OK ({}ms)", rel, ms_since(t)));
        result_.local_deleted.push_back(rel);
    }

    static constexpr const char* changed_text = "the local file changed during the synchronisation";

    // Whether the local file is no longer what the scan saw (edited, created or removed since).
    [[nodiscard]] auto changed_since_scan(const std::string& rel, const fs::path& path) const -> bool {
        // Compares with the stamps of the scan, which this run does not update. A file the scan
        // did not see counts as changed once it exists, and one it did see counts as changed once
        // it is gone.
        auto now = lstat_stamp(path);
        auto seen = local_.find(rel);
        if (seen == local_.end()) return now.has_value();
        return !now || now->size != seen->second.size || now->mtime != seen->second.mtime;
    }

    // Leaves the path's baseline as the last run saved it. A path that had none gets none, so the
    // next run treats it as seen for the first time.
    void keep_old_entry(const std::string& rel) {
        if (auto o = old_.find(rel); o != old_.end()) next_[rel] = o->second;
    }

    app_ptr app_;
    const s3_config& config_;
    const run_options& options_;
    std::unique_ptr<object_store> store_;
    fs::path root_;
    std::string prefix_;
    std::vector<std::string> lines_;
    // Kept apart from result_ until the end, where the collected texts are copied into the
    // returned result.
    std::vector<std::string> errors_;
    // Top folders whose scan failed; the planner skips the paths below them and their old baseline
    // entries are carried over.
    std::vector<std::string> frozen_;
    std::unordered_map<std::string, local_file> local_;
    remote_file_map remote_;
    baseline_map old_;
    // Starts empty and is not a copy of old_: whatever should survive into the next run must be
    // entered explicitly.
    baseline_map next_;
    sync_result result_;
    std::uint32_t total_ = 0;
    std::uint32_t current_ = 0;
};

}  // namespace

auto default_data_root() -> result<fs::path> {
    return zt::storage::storage_root();
}

// Entry point of a synchronisation. The store may be null, in which case the run builds a client
// from the configuration; a store passed in is used instead and is owned by the run.
auto sync_bucket(const app_ptr& app, const s3_config& config, const run_options& options,
                 std::unique_ptr<object_store> store) -> result<sync_result> {
    // A copy, so that the defaults can be filled in without changing the caller's options. It is
    // declared before the run object, which refers to it, and therefore outlives it.
    run_options o = options;
    if (!o.data_root) o.data_root = default_data_root;
    if (!o.log_root) o.log_root = [] { return zt::paths::app_log_dir(); };
    run r(app, config, o, std::move(store));
    return r.execute();
}

}  // namespace zt::s3_sync
