#pragma once
// A small file system of a test's own: a fresh tmpfs (full after a few kilobytes, or read-only)
// mounted in a child process that has a mount namespace of its own, so the test needs no root
// on the machine and leaves no mount behind. Where the kernel refuses such a namespace, the
// answer says why, for the test to skip.

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <variant>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zt::testing {

/// Why the private file system could not be made.
struct no_private_mount {
    std::string reason;
};

/// Runs `body` in a child process that sees a fresh tmpfs mounted at `where` (an existing folder)
/// with `flags` (MS_RDONLY, ...) and `options` ("size=128k"); answers what `body` returned. The
/// child only calls `body` and ends: it takes no part in the parent's threads.
inline auto in_private_tmpfs(const std::filesystem::path& where, unsigned long flags, const std::string& options,
                             const std::function<std::string()>& body) -> std::variant<std::string, no_private_mount> {
    int fds[2];
    if (::pipe(fds) != 0) return no_private_mount{std::strerror(errno)};
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    const pid_t pid = ::fork();
    if (pid < 0) return no_private_mount{std::strerror(errno)};
    if (pid == 0) {
        ::close(fds[0]);
        auto say = [&](char kind, const std::string& text) {
            std::string message = kind + text;
            for (std::size_t at = 0; at < message.size();) {
                ssize_t n = ::write(fds[1], message.data() + at, message.size() - at);
                if (n <= 0) break;
                at += static_cast<std::size_t>(n);
            }
            ::_exit(0);
        };
        // Root may take a mount namespace alone; anyone else takes a user namespace with it.
        if (uid != 0 || ::unshare(CLONE_NEWNS) != 0) {
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
                say('S', std::string("no mount namespace of its own: ") + std::strerror(errno));
            std::ofstream("/proc/self/setgroups") << "deny";
            std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
            std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
        }
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr);  // nothing reaches the parent's view
        if (::mount("tmpfs", where.c_str(), "tmpfs", flags, options.c_str()) != 0)
            say('S', std::string("no tmpfs mount: ") + std::strerror(errno));
        say('R', body());
    }
    ::close(fds[1]);
    std::string got;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (got.empty()) return no_private_mount{"the child ended without an answer"};
    if (got.front() == 'S') return no_private_mount{got.substr(1)};
    return got.substr(1);
}

}  // namespace zt::testing
