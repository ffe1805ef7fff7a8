// The file-system service. Every path passes the access rule's scope check on the main thread; the
// file work then runs as a task on the runtime and answers from there.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/steady_timer.hpp>
#include <fmt/format.h>

#include "common/atomic_file.hpp"
#include "common/runtime.hpp"
#include "common/utf8.hpp"
#include "shell/access/access.hpp"
#include "shell/access/app_rules.hpp"
#include "shell/app_context.hpp"
#include "shell/services/args.hpp"
#include "shell/services/pending_reads.hpp"
#include "shell/services/pending_writes.hpp"
#include "shell/services/services.hpp"

namespace zt::shell::services {
namespace {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

enum class op {
    exists, mkdir, read_dir, read_file, read_text_file, write_file, write_text_file, remove, stat, lstat,
    rename, copy_file, truncate
};

auto find_op(std::string_view name) -> std::optional<op> {
    static const std::pair<std::string_view, op> table[] = {
        {"exists", op::exists},         {"mkdir", op::mkdir},
        {"read_dir", op::read_dir},     {"read_file", op::read_file},
        {"read_text_file", op::read_text_file}, {"write_file", op::write_file},
        {"write_text_file", op::write_text_file}, {"remove", op::remove},
        {"stat", op::stat},             {"lstat", op::lstat},
        {"rename", op::rename},         {"copy_file", op::copy_file},
        {"truncate", op::truncate}};
    for (const auto& [n, o] : table)
        if (n == name) return o;
    return std::nullopt;
}

/// One checked request: the normalised path and what the command needs besides.
struct request {
    op what;
    std::string path;
    bool recursive = false;
    std::string data;                 // write_text_file's text
    std::vector<std::uint8_t> bytes;  // write_file's bytes
    std::string target;  // the second path of rename and copy_file
    uint64_t len = 0;    // truncate's new length
    std::shared_ptr<byte_source> source;  // write_file's bytes while they still arrive
    // A write in parts: `more` opens one (no handle) or says that parts follow this one.
    std::string handle;
    std::int64_t part = 0;
    bool more = false;
    bool parts = false;  // a read that a large file answers as parts
};

/// How long a pending write or read waits for its next part; the page sends them one right after another.
constexpr auto idle_limit = std::chrono::seconds(30);

auto io_error(std::string_view doing, const std::string& path, const std::error_code& ec) -> tl::unexpected<error> {
    return fail(fmt::format("failed to {} {}: {}", doing, path, ec.message()), error_kind::io);
}

auto mtime_ms(const fs::path& p) -> ojson {
    struct ::stat st {};
    if (::stat(p.c_str(), &st) != 0) return nullptr;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
}

/// What stat and lstat answer; `follow` decides whether a final symbolic link is followed.
auto describe(const fs::path& p, const std::string& shown, bool follow) -> result<ojson> {
    struct ::stat st {};
    if ((follow ? ::stat(p.c_str(), &st) : ::lstat(p.c_str(), &st)) != 0)
        return io_error("stat", shown, std::error_code(errno, std::generic_category()));
    bool link = S_ISLNK(st.st_mode);
    if (follow) {
        struct ::stat own {};
        link = ::lstat(p.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
    }
    return ojson{{"isFile", S_ISREG(st.st_mode)},
                 {"isDirectory", S_ISDIR(st.st_mode)},
                 {"isSymlink", link},
                 {"size", S_ISREG(st.st_mode) ? static_cast<uintmax_t>(st.st_size) : uintmax_t{0}},
                 {"mtime", static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000}};
}

/// Appends a write's bytes (a part's, or a whole write's) to `file`: a source that ends short fails
/// with its own words, any other failure is the write's.
auto append_bytes(staged_file& file, const request& r, const std::string& shown) -> result<void> {
    result<void> w;
    if (r.source) {
        bool source_failed = false;
        w = file.append([&](std::uint8_t* into, std::size_t room) {
            auto n = r.source->read(into, room);
            source_failed = !n;
            return n;
        });
        if (w || source_failed) return w;
    } else {
        w = file.append(std::string_view(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size()));
        if (w) return w;
    }
    return fail(fmt::format("failed to write file {}: {}", shown, w.error().message), error_kind::io);
}

auto run(const request& r) -> result<ojson> {
    std::error_code ec;
    const fs::path p(r.path);
    switch (r.what) {
        case op::exists: {
            bool there = fs::exists(p, ec);
            if (ec && ec != std::errc::no_such_file_or_directory) return io_error("check", r.path, ec);
            return ojson(there);
        }
        case op::mkdir: {
            if (r.recursive) {
                fs::create_directories(p, ec);
                if (ec) return io_error("create folder", r.path, ec);
                if (!fs::is_directory(p)) return io_error("create folder", r.path, std::make_error_code(std::errc::file_exists));
            } else if (!fs::create_directory(p, ec)) {
                return io_error("create folder", r.path, ec ? ec : std::make_error_code(std::errc::file_exists));
            }
            return ojson(nullptr);
        }
        case op::read_dir: {
            ojson list = ojson::array();
            fs::directory_iterator it(p, ec);
            if (ec) return io_error("read folder", r.path, ec);
            for (const auto& entry : it) {
                auto st = entry.symlink_status(ec);
                if (ec) return io_error("read folder", r.path, ec);
                list.push_back(ojson{{"name", entry.path().filename().string()},
                                     {"isDirectory", fs::is_directory(st)},
                                     {"isFile", fs::is_regular_file(st)},
                                     {"isSymlink", fs::is_symlink(st)}});
            }
            return list;
        }
        case op::read_file:
        case op::read_text_file: {
            if (fs::is_directory(p, ec)) return io_error("read file", r.path, std::make_error_code(std::errc::is_a_directory));
            if (r.what == op::read_file) {
                // Bytes stay bytes: the page's channel sends them as they are, JSON peers get a number list.
                auto bytes = read_file_bytes(p);
                if (!bytes) return fail(fmt::format("failed to read file {}: {}", r.path, bytes.error().message), error_kind::io);
                return ojson::binary(std::move(*bytes));
            }
            auto bytes = read_file(p);
            if (!bytes) return fail(fmt::format("failed to read file {}: {}", r.path, bytes.error().message), error_kind::io);
            if (!utf8::is_valid(*bytes))
                return fail(fmt::format("failed to read file {} as text: stream did not contain valid UTF-8", r.path),
                            error_kind::parse);
            return ojson(std::move(*bytes));
        }
        case op::write_file:
        case op::write_text_file: {
            if (fs::is_directory(p, ec)) return io_error("write file", r.path, std::make_error_code(std::errc::is_a_directory));
            if (r.what == op::write_file) {
                // The bytes go to the temporary file as they arrive; a source that ends short
                // fails the call with its own words and the old file stays.
                auto file = staged_file::open(p);
                if (!file) return fail(fmt::format("failed to write file {}: {}", r.path, file.error().message), error_kind::io);
                if (auto w = append_bytes(**file, r, r.path); !w) return fail(w.error());
                if (auto c = (*file)->commit(); !c)
                    return fail(fmt::format("failed to write file {}: {}", r.path, c.error().message), error_kind::io);
                return ojson(nullptr);
            }
            if (auto w = write_file_atomic(p, r.data); !w)
                return fail(fmt::format("failed to write file {}: {}", r.path, w.error().message), error_kind::io);
            return ojson(nullptr);
        }
        case op::remove: {
            auto st = fs::symlink_status(p, ec);
            if (ec || !fs::exists(st))
                return io_error("remove", r.path, ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory));
            if (fs::is_directory(st) && r.recursive) {
                fs::remove_all(p, ec);
            } else {
                // A folder that still holds entries is only removed with `recursive`.
                fs::remove(p, ec);
            }
            if (ec) return io_error("remove", r.path, ec);
            return ojson(nullptr);
        }
        case op::stat: {
            auto link = fs::symlink_status(p, ec);
            if (ec) return io_error("stat", r.path, ec);
            auto st = fs::status(p, ec);
            if (ec) return io_error("stat", r.path, ec);
            uintmax_t size = 0;
            if (fs::is_regular_file(st)) {
                size = fs::file_size(p, ec);
                if (ec) return io_error("stat", r.path, ec);
            }
            return ojson{{"isFile", fs::is_regular_file(st)},
                         {"isDirectory", fs::is_directory(st)},
                         {"isSymlink", fs::is_symlink(link)},
                         {"size", size},
                         {"mtime", mtime_ms(p)}};
        }
        case op::lstat: return describe(p, r.path, false);
        case op::rename: {
            // rename(2) replaces an existing target in one step.
            fs::rename(p, r.target, ec);
            if (ec) return io_error("rename", fmt::format("{} to {}", r.path, r.target), ec);
            return ojson(nullptr);
        }
        case op::copy_file: {
            const auto shown = fmt::format("{} to {}", r.path, r.target);
            auto st = fs::status(p, ec);
            if (ec) return io_error("copy", shown, ec);
            if (fs::is_directory(st)) return io_error("copy", shown, std::make_error_code(std::errc::is_a_directory));
            if (fs::is_directory(r.target, ec))
                return io_error("copy", shown, std::make_error_code(std::errc::is_a_directory));
            auto bytes = read_file(p);
            if (!bytes) return fail(fmt::format("failed to copy {}: {}", shown, bytes.error().message), error_kind::io);
            // The target is replaced whole or left as it was.
            if (auto w = write_file_atomic(r.target, *bytes); !w)
                return fail(fmt::format("failed to copy {}: {}", shown, w.error().message), error_kind::io);
            return ojson(nullptr);
        }
        case op::truncate: {
            if (fs::is_directory(p, ec)) return io_error("truncate", r.path, std::make_error_code(std::errc::is_a_directory));
            fs::resize_file(p, r.len, ec);
            if (ec) return io_error("truncate", r.path, ec);
            return ojson(nullptr);
        }
    }
    return fail("unknown file operation");
}

/// A checked read_file's regular file, opened, with what it is: the same errors as reading it whole;
/// none (null) when it is not a regular file, which is read whole.
struct opened_file {
    std::shared_ptr<open_file> file;
    struct ::stat st {};
};

auto open_checked(const request& r) -> result<opened_file> {
    std::error_code ec;
    if (fs::is_directory(r.path, ec)) return io_error("read file", r.path, std::make_error_code(std::errc::is_a_directory));
    const int fd = ::open(r.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return fail(fmt::format("failed to read file {}: {}", r.path, std::strerror(errno)),
                    errno == ENOENT ? error_kind::not_found : error_kind::io);
    opened_file o;
    if (::fstat(fd, &o.st) != 0 || !S_ISREG(o.st.st_mode)) {
        ::close(fd);
        return o;
    }
    o.file = std::make_shared<open_file>(fd, static_cast<std::uint64_t>(o.st.st_size));
    return o;
}

/// Reads `size` bytes at `offset` of `file`; fewer bytes than that is `short_read`'s failure.
auto read_range(const open_file& file, std::uint64_t offset, std::uint64_t size, const std::string& shown,
                const std::function<tl::unexpected<error>()>& short_read) -> result<std::vector<std::uint8_t>> {
    std::vector<std::uint8_t> bytes(size);
    std::uint64_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(file.fd(), bytes.data() + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return io_error("read file", shown, std::error_code(errno, std::generic_category()));
        if (n == 0) return short_read();
        got += static_cast<std::uint64_t>(n);
    }
    return bytes;
}

auto changed_since(const struct ::stat& now, const struct ::stat& then) -> bool {
    return now.st_dev != then.st_dev || now.st_ino != then.st_ino || now.st_size != then.st_size ||
           now.st_mtim.tv_sec != then.st_mtim.tv_sec || now.st_mtim.tv_nsec != then.st_mtim.tv_nsec;
}

/// Part `part` of a pending read, from the file it opened. The path must still name that file, and
/// the file must be as it was when opened, before and after its bytes are read: a part of a file
/// that changed meanwhile would join bytes of two versions.
auto read_part_of(const pending_reads::read& r, std::int64_t part) -> result<ojson> {
    const auto changed = [&r] {
        return fail(fmt::format("failed to read file {}: the file changed while it was read", r.path), error_kind::io);
    };
    struct ::stat now {};
    if (::stat(r.path.c_str(), &now) != 0) {
        if (errno == ENOENT)
            return fail(fmt::format("failed to read file {}: the file was removed while it was read", r.path),
                        error_kind::not_found);
        return io_error("read file", r.path, std::error_code(errno, std::generic_category()));
    }
    if (changed_since(now, r.opened)) return changed();
    const auto offset = static_cast<std::uint64_t>(part) * read_part_bytes;
    auto bytes = read_range(*r.file, offset, std::min(read_part_bytes, r.file->size() - offset), r.path, changed);
    if (!bytes) return fail(bytes.error());
    if (::fstat(r.file->fd(), &now) != 0 || changed_since(now, r.opened)) return changed();
    return ojson::binary(std::move(*bytes));
}

class fs_service final : public plugin {
public:
    [[nodiscard]] auto name() const -> std::string override { return "fs"; }

    auto setup(application& app) -> result<void> override {
        literal_leading_dot_ = require_literal_leading_dot(app.context().config);
        return {};
    }

    void handle(const plugin_call& call, reply answer) override {
        auto what = find_op(call.command);
        if (!what) return answer.reject(command_not_found(call.command));
        auto req = check(call, *what);
        if (!req) return answer.reject(req.error().message);
        if (*what == op::read_file && !req->handle.empty()) return read_part(call.from, std::move(*req), answer);
        if (*what == op::read_file && req->parts) return open_read(call.from, std::move(*req), answer);
        if (*what == op::write_file && !req->handle.empty()) return write_part(call.from, std::move(*req), answer);
        if (*what == op::write_file && req->more) return open_write(call.from, std::move(*req), answer);
        // A whole write, or a copy or rename onto the file, replaces it, and a remove deletes it: a
        // pending write to it would only overwrite it, or bring it back, later.
        if (*what == op::write_file || *what == op::write_text_file) writes_->abandon_target(req->path);
        if (*what == op::remove) writes_->abandon_target(req->path, "the file was removed");
        if (*what == op::copy_file || *what == op::rename) writes_->abandon_target(req->target);
        runtime::spawn([r = std::move(*req), answer] {
            if (r.what == op::read_file && answer.takes_files()) {
                auto o = open_checked(r);
                if (!o) return answer.reject(o.error().message);
                if (o->file) return answer.resolve_file(std::move(o->file));
            }
            answer.settle(run(r));
        });
    }

    [[nodiscard]] auto streams(std::string_view command) const -> bool override { return command == "write_file"; }

    void page_ended(const caller& from) override {
        writes_->abandon_page(from);
        reads_->abandon_page(from);
    }

private:
    /// Opens a read in parts: a file of one part at most is answered whole, as by a plain read; a
    /// larger one stays open for the page, which is told its handle and size and asks for its parts
    /// in order. The path passed the same checks as a plain read, here and only here.
    void open_read(const caller& from, request r, const reply& answer) {
        runtime::spawn([reads = reads_, from, r = std::move(r), answer] {
            auto o = open_checked(r);
            if (!o) return answer.reject(o.error().message);
            if (!o->file) return answer.settle(run(r));
            if (o->file->size() <= read_part_bytes) {
                if (answer.takes_files()) return answer.resolve_file(std::move(o->file));
                const auto size = o->file->size();
                auto bytes = read_range(*o->file, 0, size, r.path, [&r] {
                    return fail(fmt::format("failed to read file {}: the file changed while it was read", r.path),
                                error_kind::io);
                });
                if (!bytes) return answer.reject(bytes.error().message);
                return answer.resolve(ojson::binary(std::move(*bytes)));
            }
            const auto size = o->file->size();
            auto kept = reads->open(from, r.path, std::move(o->file), o->st, pending_reads::clock::now());
            if (!kept) return answer.reject(kept.error().message);
            sweep_while_pending(reads);
            answer.resolve(ojson{{"handle", (*kept)->handle}, {"size", size}});
        });
    }

    /// Answers the next part of a pending read; the last one ends it.
    void read_part(const caller& from, request r, const reply& answer) {
        auto p = reads_->begin(r.handle, from, r.part);
        if (!p) return answer.reject(p.error().message);
        runtime::spawn([reads = reads_, p = std::move(*p), part = r.part, answer] {
            auto bytes = read_part_of(*p, part);
            if (!bytes) {
                reads->drop(p);
                return answer.reject(bytes.error().message);
            }
            reads->done(p, pending_reads::clock::now());
            answer.resolve(std::move(*bytes));
        });
    }

    /// Opens a write in parts with its first part: the path passed the same checks as a whole write,
    /// here and only here; the later parts name the write by the handle this answers.
    void open_write(const caller& from, request r, const reply& answer) {
        auto w = writes_->open(from, r.path);
        if (!w) return answer.reject(w.error().message);
        sweep_while_pending(writes_);
        runtime::spawn([writes = writes_, w = std::move(*w), r = std::move(r), answer] {
            const auto failed = [&](const std::string& message) {
                (void)writes->finish(w);
                answer.reject(message);
            };
            std::error_code ec;
            if (fs::is_directory(r.path, ec))
                return failed(io_error("write file", r.path, std::make_error_code(std::errc::is_a_directory)).value().message);
            auto file = staged_file::open(r.path);
            if (!file)
                return failed(fmt::format("failed to write file {}: {}", r.path, file.error().message));
            w->file = std::move(*file);
            if (auto a = append_bytes(*w->file, r, r.path); !a) return failed(a.error().message);
            if (auto k = writes->keep(w, pending_writes::clock::now()); !k) return answer.reject(k.error().message);
            answer.resolve(ojson{{"handle", w->handle}});
        });
    }

    /// Appends a later part of a pending write; the last one (no `more`) renames the file over its target.
    void write_part(const caller& from, request r, const reply& answer) {
        auto w = writes_->begin(r.handle, from, r.part);
        if (!w) return answer.reject(w.error().message);
        runtime::spawn([writes = writes_, w = std::move(*w), r = std::move(r), answer] {
            if (auto a = append_bytes(*w->file, r, w->target); !a) {
                (void)writes->finish(w);
                return answer.reject(a.error().message);
            }
            if (r.more) {
                if (auto k = writes->keep(w, pending_writes::clock::now()); !k) return answer.reject(k.error().message);
                return answer.resolve(nullptr);
            }
            if (auto f = writes->finish(w); !f) return answer.reject(f.error().message);
            if (auto c = w->file->commit(); !c)
                return answer.reject(fmt::format("failed to write file {}: {}", w->target, c.error().message));
            answer.resolve(nullptr);
        });
    }

    /// Abandons the writes (or reads) that wait too long, every idle limit while any is pending.
    template <typename Pending>
    static void sweep_while_pending(const std::shared_ptr<Pending>& pending) {
        if (!pending->arm_sweep()) return;
        sweep_later(std::weak_ptr<Pending>(pending));
    }
    template <typename Pending>
    static void sweep_later(std::weak_ptr<Pending> pending) {
        auto timer = std::make_shared<boost::asio::steady_timer>(runtime::workers(), idle_limit);
        timer->async_wait([timer, pending](const boost::system::error_code& ec) {
            auto p = pending.lock();
            if (!p || ec) return;
            if (p->sweep(Pending::clock::now()) > 0) sweep_later(pending);
        });
    }

    /// Reads the arguments and applies the scope; nothing touches a file before this passed.
    auto check(const plugin_call& call, op what) const -> result<request> {
        args_reader args(call.args, call.command);
        if (what == op::write_file && call.args.is_object() && call.args.contains("handle")) return check_part(call, args);
        if (what == op::read_file && call.args.is_object() && call.args.contains("handle")) return check_read_part(args);
        const bool two_paths = what == op::rename || what == op::copy_file;
        const char* first_key = what == op::rename ? "oldPath" : what == op::copy_file ? "fromPath" : "path";
        const char* second_key = what == op::rename ? "newPath" : "toPath";
        auto path = args.string(first_key);
        if (!path) return fail(path.error());
        std::optional<std::string> second;
        if (two_paths) {
            auto p = args.string(second_key);
            if (!p) return fail(p.error());
            second = std::move(*p);
        }
        auto options = args.optional_object("options");
        if (!options) return fail(options.error());
        args_reader opts(*options, call.command, "options");
        auto recursive = opts.optional_boolean("recursive");
        if (!recursive) return fail(recursive.error());

        request r{what, {}, false, {}, {}, {}, 0, nullptr, {}, 0, false, false};
        r.recursive = recursive->value_or(false);
        if (what == op::read_file) {
            auto parts = args.optional_boolean("parts");
            if (!parts) return fail(parts.error());
            r.parts = parts->value_or(false);
        }
        if (what == op::write_file) {
            auto more = args.optional_boolean("more");
            if (!more) return fail(more.error());
            r.more = more->value_or(false);
        }
        if (what == op::write_file && call.streamed.source && call.streamed.argument == "data") {
            r.source = call.streamed.source;
        } else if (what == op::write_file) {
            // File contents can be large: they move out of the arguments instead of being copied.
            auto data = take_bytes(call.args, call.command, "data");
            if (!data) return fail(data.error());
            r.bytes = std::move(*data);
        } else if (what == op::write_text_file) {
            auto data = args.string("data");
            if (!data) return fail(data.error());
            r.data = std::move(*data);
        } else if (what == op::truncate) {
            auto len = args.optional_integer("len");
            if (!len) return fail(len.error());
            if (len->value_or(0) < 0) return args.error("len", fmt::format("invalid value: integer `{}`, expected u64", **len));
            r.len = static_cast<uint64_t>(len->value_or(0));
        }

        auto first = full_path(args, opts, first_key, two_paths ? fmt::format("{}BaseDir", first_key) : "baseDir", *path);
        if (!first) return fail(first.error());
        std::optional<std::string> target;
        if (two_paths) {
            auto t = full_path(args, opts, second_key, fmt::format("{}BaseDir", second_key), *second);
            if (!t) return fail(t.error());
            target = std::move(*t);
        }
        // Both paths are checked before either is touched.
        auto checked = check_fs_path(call.grant, call.app.fs_scope(), *first, literal_leading_dot_);
        if (!checked) return fail(checked.error());
        r.path = std::move(*checked);
        if (target) {
            auto t = check_fs_path(call.grant, call.app.fs_scope(), *target, literal_leading_dot_);
            if (!t) return fail(t.error());
            r.target = std::move(*t);
        }
        return r;
    }

    /// A later part of a pending write: its path was checked when the write was opened.
    static auto check_part(const plugin_call& call, const args_reader& args) -> result<request> {
        request r{op::write_file, {}, false, {}, {}, {}, 0, nullptr, {}, 0, false, false};
        auto handle = args.string("handle");
        if (!handle) return fail(handle.error());
        auto part = args.integer("part");
        if (!part) return fail(part.error());
        auto more = args.optional_boolean("more");
        if (!more) return fail(more.error());
        r.handle = std::move(*handle);
        r.part = *part;
        r.more = more->value_or(false);
        if (call.streamed.source && call.streamed.argument == "data") {
            r.source = call.streamed.source;
        } else {
            auto data = take_bytes(call.args, call.command, "data");
            if (!data) return fail(data.error());
            r.bytes = std::move(*data);
        }
        return r;
    }

    /// A later part of a pending read: its path was checked when the read was opened.
    static auto check_read_part(const args_reader& args) -> result<request> {
        request r{op::read_file, {}, false, {}, {}, {}, 0, nullptr, {}, 0, false, false};
        auto handle = args.string("handle");
        if (!handle) return fail(handle.error());
        auto part = args.integer("part");
        if (!part) return fail(part.error());
        r.handle = std::move(*handle);
        r.part = *part;
        return r;
    }

    /// The absolute path of argument `key`, joined to the base directory in option `base_key`.
    static auto full_path(const args_reader& args, const args_reader& opts, std::string_view key,
                          const std::string& base_key, std::string full) -> result<std::string> {
        auto base = opts.optional_integer(base_key);
        if (!base) return fail(base.error());
        if (*base) {
            auto folder = resolve_base_directory_number(**base);
            if (!folder) return opts.error(base_key, folder.error().message);
            // An empty path names the base directory itself.
            if (full.empty()) full = *folder;
            else if (full.front() != '/') full = *folder + "/" + full;
        } else if (full.empty()) {
            return args.error(key, "the path is empty");
        } else if (full.front() != '/') {
            return args.error(key, fmt::format("the path {} is relative and no base directory is given", full));
        }
        return full;
    }

    bool literal_leading_dot_ = false;
    std::shared_ptr<pending_writes> writes_ = std::make_shared<pending_writes>(idle_limit);
    std::shared_ptr<pending_reads> reads_ = std::make_shared<pending_reads>(idle_limit);
};

}  // namespace

auto make_fs_service() -> plugin_ptr { return std::make_unique<fs_service>(); }

}  // namespace zt::shell::services
