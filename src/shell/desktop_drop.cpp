/*
 * Remembers the files of each window's latest drag and hands out the content of one after the
 * drop. `local_files_of` turns the drag's URIs into files, `offer` stores them and describes them
 * under a new serial, and `dropped` unlocks them for `file`. `answer_desktop_drop_file` looks the
 * path up on the calling thread and leaves the reading to the blocking pool, which works on its
 * own copy of the path and never touches `drags_`.
 */
#include "shell/desktop_drop.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <fmt/format.h>

#include "common/runtime.hpp"

namespace zt::shell {

namespace fs = std::filesystem;

auto local_files_of(const std::vector<std::string>& uris,
                    const std::function<std::optional<fs::path>(const std::string&)>& to_path,
                    const std::function<std::string(const fs::path&)>& type_of) -> std::vector<dragged_file> {
    std::vector<dragged_file> out;
    for (const auto& uri : uris) {
        if (!uri.starts_with("file:")) continue;
        auto path = to_path(uri);
        if (!path || !path->is_absolute()) continue;
        struct stat st {};
        // `stat` follows links, so a link to a regular file counts and shows its target's size.
        if (::stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;  // folders are no files to drop
        dragged_file f;
        f.name = path->filename().string();
        f.type = type_of(*path);
        f.size = static_cast<std::uint64_t>(st.st_size);
        f.path = std::move(*path);
        out.push_back(std::move(f));
    }
    return out;
}

// Ends the window's earlier drag at once, so its serial stops working even if the new drag offers
// no files.
void desktop_drops::begin(const std::string& window) { drags_.erase(window); }

auto desktop_drops::offer(const std::string& window, std::vector<dragged_file> files)
    -> std::optional<nlohmann::ordered_json> {
    if (files.empty()) {
        drags_.erase(window);
        return std::nullopt;
    }
    auto& d = drags_[window];
    // One counter serves all windows and a number is not used again, so a request left over from
    // an earlier drag cannot reach the files of this one. The drag starts as not dropped.
    d = drag{++last_serial_, std::move(files), false};
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    // The path is left out of the description. A file's position in this list is the index that
    // `file` expects later.
    for (const auto& f : d.files) list.push_back({{"name", f.name}, {"type", f.type}, {"size", f.size}});
    return nlohmann::ordered_json{{"serial", d.serial}, {"files", std::move(list)}};
}

void desktop_drops::dropped(const std::string& window) {
    if (auto it = drags_.find(window); it != drags_.end()) it->second.dropped = true;
}

void desktop_drops::forget(const std::string& window) { drags_.erase(window); }

auto desktop_drops::file(const std::string& window, std::uint64_t serial, std::size_t index) const -> result<fs::path> {
    auto it = drags_.find(window);
    // Hovering is not enough: until `dropped` has run, even the right serial gets no path.
    if (it == drags_.end() || it->second.serial != serial || !it->second.dropped)
        return fail("no such dropped file: the drop is over or was never made", error_kind::not_found);
    if (index >= it->second.files.size()) return fail("no such dropped file", error_kind::not_found);
    return it->second.files[index].path;
}

void answer_desktop_drop_file(const desktop_drops& drops, const nlohmann::json& args, const reply& answer) {
    const auto serial = args.is_object() ? args.find("serial") : args.end();
    const auto index = args.is_object() ? args.find("index") : args.end();
    // `args.end()` doubles as "not found" when the arguments are no object; testing it first keeps
    // the type checks from reading through an end iterator.
    if (serial == args.end() || index == args.end() || !serial->is_number_unsigned() || !index->is_number_unsigned())
        return answer.reject("invalid args for command `desktop_drop_file`: expected {serial, index}");
    auto path = drops.file("main", serial->get<std::uint64_t>(), index->get<std::size_t>());
    if (!path) return answer.reject(path.error().message);
    // Opening and reading a file may wait on the disk: never on the window's thread.
    boost::asio::post(runtime::blocking(), [path = std::move(*path), answer] {
        // Reads `errno` when called, so it has to run before another system call can change it.
        const auto sys = [&path] {
            return fmt::format("could not read the dropped file {}: {}", path.filename().string(),
                               std::error_code(errno, std::generic_category()).message());
        };
        // Non-blocking: a pipe put in the file's place since the drag must not hold the pool.
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return answer.reject(sys());
        struct stat st {};
        const bool stated = ::fstat(fd, &st) == 0;
        // Checked on the open descriptor, because the path may have come to name something else
        // since the drag.
        if (!stated || !S_ISREG(st.st_mode)) {
            if (stated) errno = EISDIR;  // a folder put in the file's place since the drag
            // The message is built before `close`, which may overwrite `errno`.
            auto message = sys();
            ::close(fd);
            return answer.reject(message);
        }
        // Owns the descriptor from here on.
        auto file = std::make_shared<open_file>(fd, static_cast<std::uint64_t>(st.st_size));
        if (answer.takes_files()) return answer.resolve_file(std::move(file));
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        // A read may give less than asked: 10 bytes can come as 6 and then 4, each placed at its
        // own offset. An interrupted read is repeated, and 0 means the file has shrunk since
        // `fstat`, so the buffer is cut to what arrived.
        while (got < bytes.size()) {
            auto n = ::pread(file->fd(), bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return answer.reject(sys());
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
        answer.resolve(nlohmann::ordered_json::binary(std::move(bytes)));
    });
}

}  // namespace zt::shell
