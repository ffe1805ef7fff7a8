/*
 * Lets one process hold a file lock and receive the command lines of later launches over a Unix
 * socket. Service set-up calls claim_instance, which either takes the lock and starts a server
 * thread, or sends its own message to the lock's holder and waits for an acknowledgement. The
 * thread reads, decodes and acknowledges one connection at a time, then passes the message to a
 * callback that set-up forwards to the main thread. Socket creation and removal both happen while
 * the lock is held, so a live instance's socket is not replaced by another launch.
 */
#include "shell/single_instance.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/log.hpp"
#include "common/paths.hpp"
#include "shell/application.hpp"

namespace zt::shell {

namespace {

constexpr size_t max_message = 1 << 20;  // a command line never comes near this
constexpr auto log_target = "zt_shell::single_instance";

auto sys_error(std::string_view what) -> std::string { return fmt::format("{}: {}", what, std::strerror(errno)); }

auto socket_address(const std::filesystem::path& p, sockaddr_un& addr) -> result<socklen_t> {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string s = p.string();
    // Equality is refused too, because the terminating zero needs a byte of sun_path.
    if (s.size() >= sizeof addr.sun_path)
        return fail(fmt::format("the socket path is too long: {}", s), error_kind::invalid_argument);
    std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
    // The length covers the family field, the path and its zero: with a two-byte family,
    // "/run/a.sock" gives 2 + 11 + 1 = 14.
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + s.size() + 1);
}

/// Waits until `fd` is readable or `ms` passed.
auto wait_readable(int fd, int ms) -> bool {
    pollfd p{fd, POLLIN, 0};
    int r;
    // A signal may interrupt poll before anything has happened, so that case waits again; a
    // timeout or another error answers false.
    do r = ::poll(&p, 1, ms);
    while (r < 0 && errno == EINTR);
    return r > 0;
}

auto write_all(int fd, std::string_view bytes) -> bool {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a peer that has already closed into an error return; a plain send
        // would raise SIGPIPE, which ends the process by default.
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // A stream socket may accept only part of the data, so the loop goes on with the rest.
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

/// Reads until the peer closes its side, within a deadline and a size cap.
auto read_message(int fd) -> std::optional<std::string> {
    std::string out;
    char buf[4096];
    // One deadline spans the whole message, so a peer trickling single bytes does not earn two
    // fresh seconds with each.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !wait_readable(fd, static_cast<int>(left.count()))) return std::nullopt;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return out;
        out.append(buf, static_cast<size_t>(n));
        if (out.size() > max_message) return std::nullopt;
    }
}

/// Sends the message to a listening instance and waits for its acknowledgement.
auto send_handover(const instance_paths& paths, const std::string& text) -> bool {
    sockaddr_un addr{};
    auto len = socket_address(paths.socket, addr);
    if (!len) return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // Shutting down the write side marks the end of the message: read_message returns its text
    // only when recv answers 0. The read side stays open for the acknowledgement.
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), *len) == 0 && write_all(fd, text) &&
              ::shutdown(fd, SHUT_WR) == 0;
    if (ok) {
        char ack[4] = {};
        // The server answers "ok" or "no", so the first byte is enough to tell them apart.
        ok = wait_readable(fd, 2000) && ::recv(fd, ack, sizeof ack, 0) > 0 && ack[0] == 'o';
    }
    ::close(fd);
    return ok;
}

auto listen_on(const std::filesystem::path& path) -> result<int> {
    sockaddr_un addr{};
    auto len = socket_address(path, addr);
    if (!len) return fail(len.error());
    // We hold the lock, so a socket file left here belongs to an instance that is gone.
    ::unlink(path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(sys_error("socket"), error_kind::io);
    // The socket file gets its permissions at bind, so the mask is narrowed just around that call
    // to leave group and others without access. The mask belongs to the whole process and is put
    // back at once.
    mode_t old = ::umask(077);
    int b = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), *len);
    ::umask(old);
    if (b != 0 || ::listen(fd, 16) != 0) {
        // The text is built before close, which may overwrite errno.
        auto e = sys_error(fmt::format("listen on {}", path.string()));
        ::close(fd);
        return fail(e, error_kind::io);
    }
    return fd;
}

}  // namespace

auto encode_handover(const handover& h) -> std::string {
    nlohmann::json j = {{"cwd", h.cwd}, {"args", h.args}};
    // With the default handler, dump would throw on bytes that are no UTF-8, which paths and
    // arguments may contain on Linux.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

auto decode_handover(std::string_view text) -> result<handover> {
    // Exceptions are switched off here, so malformed text comes back as a discarded value and is
    // refused below.
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return fail("the hand-over message is no JSON object", error_kind::parse);
    auto cwd = j.find("cwd");
    auto args = j.find("args");
    if (cwd == j.end() || !cwd->is_string() || args == j.end() || !args->is_array())
        return fail("the hand-over message lacks \"cwd\" or \"args\"", error_kind::parse);
    handover h{cwd->get<std::string>(), {}};
    for (const auto& a : *args) {
        if (!a.is_string()) return fail("a hand-over argument is no string", error_kind::parse);
        h.args.push_back(a.get<std::string>());
    }
    return h;
}

auto default_instance_paths(std::string_view identifier) -> result<instance_paths> {
    auto dir = paths::runtime_dir();
    if (!dir) return fail(dir.error());
    return instance_paths{*dir / fmt::format("{}.lock", identifier), *dir / fmt::format("{}.sock", identifier)};
}

instance_server::instance_server(int lock_fd, int listen_fd, std::filesystem::path socket, on_message cb)
    : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_(std::move(socket)), callback_(std::move(cb)) {
    // Started in the body, once every member serve() reads has been initialised.
    thread_ = std::thread([this] { serve(); });
}

instance_server::~instance_server() {
    // Set before the shutdown, so the woken thread finds the flag and leaves its loop.
    stopping_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);  // wakes the poll below
    // The thread must be finished before the descriptors close, since it still uses the listening
    // one. The lock goes last, after the socket file is removed; otherwise a new holder's fresh
    // socket could be unlinked.
    if (thread_.joinable()) thread_.join();
    ::close(listen_fd_);
    ::unlink(socket_.c_str());
    ::close(lock_fd_);  // releases the flock
}

void instance_server::serve() {
    while (!stopping_) {
        // The timeout makes the loop look at the stop flag at least twice a second while idle.
        if (!wait_readable(listen_fd_, 500)) continue;
        if (stopping_) break;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
            if (stopping_) break;
            // After a lasting error, such as no free descriptors, the connection stays pending and
            // poll returns at once; the pause keeps the loop from spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        // Only a process of the same user may hand over arguments.
        ucred peer{};
        socklen_t plen = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &plen) != 0 || peer.uid != ::getuid()) {
            log::warn(log_target, "refused a hand-over from another user");
            ::close(fd);
            continue;
        }
        auto text = read_message(fd);
        std::optional<handover> msg;
        if (text) {
            if (auto h = decode_handover(*text)) msg = std::move(*h);
        }
        // Acknowledged before the callback runs, so a slow callback does not use up the sender's
        // two-second wait. "ok" means the message was understood, not that it was acted on.
        write_all(fd, msg ? "ok\n" : "no\n");
        ::close(fd);
        if (msg && callback_) callback_(std::move(*msg));
    }
}

auto claim_instance(const instance_paths& paths, const handover& message, instance_server::on_message cb,
                    std::chrono::milliseconds patience) -> result<instance_claim> {
    const std::string text = encode_handover(message);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        int lock_fd = ::open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock_fd < 0) return fail(sys_error(fmt::format("open {}", paths.lock.string())), error_kind::io);
        // The kernel drops an flock when its last descriptor closes, even after a crash, so a
        // leftover lock file does not block the next launch.
        if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
            auto listen_fd = listen_on(paths.socket);
            if (!listen_fd) {
                ::close(lock_fd);
                return fail(listen_fd.error());
            }
            instance_claim c;
            c.result = instance_claim::outcome::first;
            // From here the server owns both descriptors and closes them in its destructor.
            c.server = std::make_unique<instance_server>(lock_fd, *listen_fd, paths.socket, std::move(cb));
            return c;
        }
        ::close(lock_fd);
        if (send_handover(paths, text)) return instance_claim{instance_claim::outcome::handed_over, nullptr};
        // The holder is still starting (not listening yet) or just ending: try again shortly.
        if (std::chrono::steady_clock::now() >= deadline) return instance_claim{};
        // The next round tries the lock again first, so this launch becomes the first instance if
        // the holder has ended meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
}

auto single_instance_service::setup(application& app) -> result<void> {
    auto where = default_instance_paths(paths::identifier);
    if (!where) return fail(where.error());
    std::error_code ec;
    // With the error code, an unreadable working directory yields an empty string instead of an
    // exception.
    handover self{std::filesystem::current_path(ec).string(), app.arguments()};
    // Runs on the server's thread, so it only posts the work to the main thread, carrying its own
    // copy of the callback.
    auto on_message = [&app, cb = callback_](handover h) {
        app.run_on_main([&app, cb, h = std::move(h)]() mutable {
            if (cb) cb(app, std::move(h.args), std::move(h.cwd));
        });
    };
    auto claim = claim_instance(*where, self, std::move(on_message));
    if (!claim) return fail(claim.error());
    switch (claim->result) {
        case instance_claim::outcome::first:
            // Keeping the server keeps the lock: it is released when this service is destroyed.
            server_ = std::move(claim->server);
            // The log is this instance's own from here: it may rotate it.
            return log::attach_file(log::attach_mode::rotate);
        case instance_claim::outcome::handed_over:
            // The running program's log stays untouched: nothing of this launch is written there.
            app.exit(0);
            break;
        case instance_claim::outcome::standalone: {
            // The holder may still be writing the log: append, never rotate it under it.
            auto attached = log::attach_file(log::attach_mode::append);
            // No instance answers although the lock is held: go on without the hand-over service.
            log::warn(log_target, "another instance holds the lock but does not answer; running on its own");
            return attached;
        }
    }
    // Reached after a hand-over: set-up reports success, and the exit requested above ends the
    // program.
    return {};
}

}  // namespace zt::shell
