/*
 * Decides for each path whether it is uploaded, downloaded, deleted on one side or left alone, by
 * comparing size and time on both sides with the baseline. plan_sync works on the three maps alone
 * and touches no file. It first sorts paths into lists, then moves picture deletions whose map
 * survives into the transfer lists, and sorts last. resolve_local_paths afterwards turns planned
 * paths back into the full paths of the scan.
 */
#include "s3_sync/plan.hpp"

#include <algorithm>
#include <unordered_set>

#include "common/atomic_file.hpp"

namespace zt::s3_sync {
namespace {

// The map id of "maps/<id>" or "trash/<id>", or empty.
auto map_id_of(std::string_view p) -> std::string_view {
    // "maps/abc" gives "abc", while a deeper path such as "maps/abc/x" gives nothing, because a
    // further slash rules it out.
    for (std::string_view folder : {"maps/", "trash/"})
        if (p.starts_with(folder) && p.find('/', folder.size()) == std::string_view::npos) return p.substr(folder.size());
    return {};
}

// The map id of "images/<id>/...", whose picture it is, or empty.
auto picture_owner(std::string_view p) -> std::string_view {
    constexpr std::string_view folder = "images/";
    if (!p.starts_with(folder)) return {};
    auto end = p.find('/', folder.size());
    // "images/abc/1.png" gives "abc"; a file directly in "images/" has no second slash and so no
    // owner.
    return end == std::string_view::npos ? std::string_view{} : p.substr(folder.size(), end - folder.size());
}

}  // namespace

auto is_excluded_path(std::string_view p) -> bool {
    if (!(p.starts_with("maps/") || p.starts_with("trash/") || p.starts_with("images/"))) return true;
    if (p.find('\0') != std::string_view::npos) return true;
    std::size_t start = 0;
    for (;;) {
        auto end = p.find_first_of("/\\", start);
        // For "maps/../x" the parts are "maps" and then "..", which excludes the path. A doubled
        // or trailing slash yields an empty part and excludes it too.
        auto part = p.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (part.empty() || part == "." || part == "..") return true;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    auto last = p.substr(p.rfind('/') + 1);
    // A file staged by a write that replaces user data and has not been renamed into place yet (or
    // never will be, when the program stopped mid-way) is no map or picture.
    if (is_staged_temporary(last, hex_letters::any_case)) return true;
    return last == state_file_name || last == legacy_file_name || last.ends_with(part_suffix);
}

auto is_below_folder(std::string_view p, const std::vector<std::string>& folders) -> bool {
    return std::any_of(folders.begin(), folders.end(), [&](const std::string& f) {
        // The size test comes first because it keeps the index f.size() inside the path.
        return p.size() > f.size() && p.starts_with(f) && p[f.size()] == '/';
    });
}

auto plan_sync(const stamp_map& local, const stamp_map& remote, const baseline_map& baseline,
               const std::vector<std::string>& frozen_folders) -> sync_plan {
    sync_plan plan;
    std::unordered_set<std::string> seen;
    auto decide = [&](const std::string& path) {
        // A path may stand in all three maps; only its first visit decides, so it cannot land in
        // two lists or be counted twice.
        if (!seen.insert(path).second) return;
        if (is_excluded_path(path) || is_below_folder(path, frozen_folders)) return;
        auto l = local.find(path);
        auto r = remote.find(path);
        auto b = baseline.find(path);
        bool hl = l != local.end(), hr = r != remote.end(), hb = b != baseline.end();
        if (hl && hr) {
            const auto& L = l->second;
            const auto& R = r->second;
            if (hb) {
                bool local_same = L.size == b->second.size && L.mtime == b->second.local_mtime;
                bool remote_same = R.size == b->second.size && R.mtime == b->second.remote_mtime;
                if (local_same && remote_same) {
                    plan.unchanged.push_back(path);
                    ++plan.skipped;
                } else if (local_same) {
                    plan.downloads.push_back(path);
                } else if (remote_same) {
                    // Past this branch both sides changed since the baseline. The later time wins
                    // and a tie goes to the local file: 100 against 100 uploads, 100 against 101
                    // downloads.
                    plan.uploads.push_back(path);
                } else if (L.mtime >= R.mtime) {
                    plan.uploads.push_back(path);
                } else {
                    plan.downloads.push_back(path);
                }
            } else if (L.size == R.size) {
                // Without a baseline, equal sizes count as the same file whatever the times say,
                // so a first run over two matching sides transfers nothing.
                plan.unchanged.push_back(path);
                ++plan.skipped;
            } else if (L.mtime >= R.mtime) {
                plan.uploads.push_back(path);
            } else {
                plan.downloads.push_back(path);
            }
        } else if (hl) {
            const auto& L = l->second;
            // A missing remote object counts as deleted only if the local file still matches the
            // baseline. With a baseline time of 100, a local time of 100 deletes the file, but 105
            // means it was edited and it is uploaded again.
            if (hb && L.size == b->second.size && L.mtime == b->second.local_mtime) plan.local_deletes.push_back(path);
            else plan.uploads.push_back(path);
        } else if (hr) {
            const auto& R = r->second;
            // The mirror case: the object goes only if it is unchanged since the baseline,
            // otherwise the newer remote version is fetched.
            if (hb && R.size == b->second.size && R.mtime == b->second.remote_mtime) plan.deletes.push_back(path);
            else plan.downloads.push_back(path);
        } else if (hb) {
            ++plan.skipped;  // gone on both sides
        }
    };
    for (const auto& [p, _] : local) decide(p);
    for (const auto& [p, _] : remote) decide(p);
    for (const auto& [p, _] : baseline) decide(p);
    // Pictures go only with their map. Deleted on one side while the map lives on (deleted for good
    // on one computer, restored from the bin on the other), they are carried back instead.
    std::unordered_set<std::string> living;  // copies: the lists below grow while it is read
    for (const auto* list : {&plan.uploads, &plan.downloads, &plan.unchanged})
        for (const auto& p : *list)
            if (auto id = map_id_of(p); !id.empty()) living.emplace(id);
    // Moves a picture from a deletion list to the transfer that restores it on the side where it
    // is missing. Pictures without a living owner stay in the deletion list.
    auto carry_back = [&](std::vector<std::string>& deletions, std::vector<std::string>& transfers) {
        std::erase_if(deletions, [&](const std::string& p) {
            auto owner = picture_owner(p);
            if (owner.empty() || !living.contains(std::string(owner))) return false;
            transfers.push_back(p);
            return true;
        });
    };
    // Entries in deletes are gone locally but still in the bucket, so restoring means a download;
    // local_deletes is the reverse.
    carry_back(plan.deletes, plan.downloads);
    carry_back(plan.local_deletes, plan.uploads);
    // The maps are unordered and carry_back appends at the end, so the promised byte order is made
    // only here.
    for (auto* list : {&plan.uploads, &plan.downloads, &plan.deletes, &plan.local_deletes, &plan.unchanged})
        std::sort(list->begin(), list->end());
    return plan;
}

auto resolve_local_paths(const std::vector<std::string>& paths, const std::unordered_map<std::string, local_file>& table)
    -> std::vector<std::pair<std::string, std::filesystem::path>> {
    std::vector<std::pair<std::string, std::filesystem::path>> out;
    out.reserve(paths.size());
    for (const auto& p : paths)
        if (auto it = table.find(p); it != table.end()) out.emplace_back(p, it->second.full_path);
    return out;
}

}  // namespace zt::s3_sync
