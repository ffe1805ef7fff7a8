#pragma once
//! One running instance per user: the first holds an flock on a lock file and listens on a
//! Unix-domain socket in the runtime folder; a later launch hands its working directory and
//! arguments over as one JSON message {"cwd": …, "args": […]} (so no argument is ever split) and ends.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/result.hpp"
#include "shell/plugin.hpp"

namespace zt::shell {

/// What a second launch sends.
struct handover {
    std::string cwd;
    std::vector<std::string> args;  // the executable's path first
    friend auto operator==(const handover&, const handover&) -> bool = default;
};

/// {"cwd": …, "args": […]} as one compact JSON text (bytes that are no UTF-8 are replaced).
[[nodiscard]] auto encode_handover(const handover& h) -> std::string;
/// Reads a hand-over message; refuses anything but an object with a string "cwd" and a string array "args".
[[nodiscard]] auto decode_handover(std::string_view text) -> result<handover>;

/// The lock file and the socket of one application identifier.
struct instance_paths {
    std::filesystem::path lock;
    std::filesystem::path socket;
};
/// runtime_dir()/<identifier>.lock and runtime_dir()/<identifier>.sock.
[[nodiscard]] auto default_instance_paths(std::string_view identifier) -> result<instance_paths>;

/// The first instance's side: the held lock and the listening socket, served by a thread of its own.
class instance_server {
public:
    using on_message = std::function<void(handover)>;
    /// Takes ownership of the held lock and the listening socket and starts serving.
    instance_server(int lock_fd, int listen_fd, std::filesystem::path socket, on_message cb);
    /// Stops serving, removes the socket and releases the lock.
    ~instance_server();
    instance_server(const instance_server&) = delete;
    auto operator=(const instance_server&) -> instance_server& = delete;

private:
    void serve();

    int lock_fd_ = -1;
    int listen_fd_ = -1;
    std::filesystem::path socket_;
    on_message callback_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

/// How claiming the instance ended.
struct instance_claim {
    enum class outcome {
        first,        // this process is the running instance; `server` listens
        handed_over,  // another instance took the message: end with exit code 0
        standalone,   // no instance answered in time and the lock stays taken: run without the service
    };
    outcome result = outcome::standalone;
    std::unique_ptr<instance_server> server;
};

/// Takes the lock, or hands `message` to the instance that holds it. A holder that is still starting
/// (its socket not listening yet) is retried for up to `patience` before giving up. `cb` runs on the
/// server's thread for each later message whose sender runs as the same user.
[[nodiscard]] auto claim_instance(const instance_paths& paths, const handover& message, instance_server::on_message cb,
                                  std::chrono::milliseconds patience = std::chrono::milliseconds(3000))
    -> result<instance_claim>;

/// The service "single-instance": claims the instance when it initialises; a second launch hands
/// over and asks the application to end with exit code 0 before any window exists. Later messages
/// reach `callback` on the main thread, one after another.
class single_instance_service final : public plugin {
public:
    using callback = std::function<void(application& app, std::vector<std::string> args, std::string cwd)>;
    explicit single_instance_service(callback cb) : callback_(std::move(cb)) {}

    [[nodiscard]] auto name() const -> std::string override { return "single-instance"; }
    auto setup(application& app) -> result<void> override;

private:
    callback callback_;
    std::unique_ptr<instance_server> server_;
};

}  // namespace zt::shell
