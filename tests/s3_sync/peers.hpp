#pragma once
// Test peers as child processes: the verifying S3 front (with s3rver behind it), the fault stub, and
// awscli as a second client. Each peer picks its own loopback port and is stopped with its owner.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <curl/curl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/atomic_file.hpp"

extern char** environ;

namespace zt::test {

namespace fs = std::filesystem;

inline auto source_dir() -> fs::path { return fs::path(ZT_SOURCE_DIR); }

/// A temporary folder removed with its owner.
struct temp_dir {
    fs::path path;
    temp_dir() {
        std::random_device rd;
        path = fs::temp_directory_path() / ("zt-s3-" + std::to_string(rd()) + std::to_string(::getpid()));
        fs::create_directories(path);
    }
    ~temp_dir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    temp_dir(const temp_dir&) = delete;
    auto operator=(const temp_dir&) -> temp_dir& = delete;
};

// The clients and peers reach loopback directly, whatever the machine's environment says.
inline auto clean_environment(const std::map<std::string, std::string>& extra) -> std::vector<std::string> {
    static const char* dropped[] = {"AWS_CA_BUNDLE", "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY",
                                    "all_proxy", "AWS_PROFILE", "AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY",
                                    "AWS_SESSION_TOKEN", "AWS_DEFAULT_REGION", "AWS_REGION", "AWS_ENDPOINT_URL"};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        auto name = kv.substr(0, kv.find('='));
        bool drop = extra.count(name) > 0;
        for (auto* d : dropped) drop = drop || name == d;
        if (!drop) env.push_back(kv);
    }
    for (const auto& [k, v] : extra) env.push_back(k + "=" + v);
    return env;
}

/// A child process with a pipe on its standard input (closing it stops node peers) and its output read.
class child {
public:
    child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {}) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        auto envs = clean_environment(env);
        std::vector<char*> envp;
        for (auto& e : envs) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawnp(&pid_, args[0], &fa, nullptr, args.data(), envp.data()) != 0) throw std::runtime_error("spawn " + argv[0]);
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
    }
    ~child() { stop(); }
    child(const child&) = delete;
    auto operator=(const child&) -> child& = delete;

    /// One line of output, waiting at most `limit`.
    auto read_line(std::chrono::milliseconds limit) -> std::optional<std::string> {
        auto until = std::chrono::steady_clock::now() + limit;
        std::string line;
        for (;;) {
            if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
                line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
            if (left <= 0) return std::nullopt;
            pollfd p{stdout_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char buf[4096];
            auto n = ::read(stdout_, buf, sizeof buf);
            if (n <= 0) return std::nullopt;
            buffer_.append(buf, static_cast<std::size_t>(n));
        }
    }

    /// Everything it prints until it ends, and its exit status.
    auto finish() -> std::pair<int, std::string> {
        if (stdin_ >= 0) ::close(stdin_), stdin_ = -1;
        std::string all = buffer_;
        char buf[4096];
        for (ssize_t n; (n = ::read(stdout_, buf, sizeof buf)) > 0;) all.append(buf, static_cast<std::size_t>(n));
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, all};
    }

    void stop() {
        if (stdin_ >= 0) ::close(stdin_), stdin_ = -1;
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        if (stdout_ >= 0) ::close(stdout_), stdout_ = -1;
    }

    [[nodiscard]] auto pid() const -> pid_t { return pid_; }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    std::string buffer_;
};

inline auto http_get(const std::string& url, const std::string& post_body = {}, bool post = false) -> std::string {
    CURL* c = curl_easy_init();
    std::string out;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, +[](char* p, size_t s, size_t n, void* u) {
        static_cast<std::string*>(u)->append(p, s * n);
        return s * n;
    });
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &out);
    if (post) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, post_body.c_str());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(post_body.size()));
    }
    curl_easy_perform(c);
    curl_easy_cleanup(c);
    return out;
}

inline constexpr const char* access_key = "AKIDZENTROVE1234";
inline constexpr const char* secret_key = "zt/secret+Key0123456789";

/// The verifying front with s3rver behind it, serving one bucket.
class s3_front {
public:
    explicit s3_front(std::string bucket = "zt-bucket", int page_size = 1000)
        : bucket_(std::move(bucket)),
          proc_({"node", (source_dir() / "tests/standins/s3/front.mjs").string(), "--dir", dir_.path.string(), "--bucket",
                 bucket_, "--cred", std::string(access_key) + ":" + secret_key, "--page-size", std::to_string(page_size)}) {
        auto line = proc_.read_line(std::chrono::seconds(20));
        if (!line) throw std::runtime_error("the S3 front did not start");
        port_ = nlohmann::json::parse(*line).at("port").get<int>();
    }
    [[nodiscard]] auto endpoint() const -> std::string { return "http://127.0.0.1:" + std::to_string(port_); }
    [[nodiscard]] auto bucket() const -> const std::string& { return bucket_; }
    [[nodiscard]] auto stats() const -> nlohmann::json { return nlohmann::json::parse(http_get(endpoint() + "/__front/stats")); }
    void configure(const nlohmann::json& c) const { (void)http_get(endpoint() + "/__front/config", c.dump(), true); }

    /// Runs awscli against this front; answers its exit code and output.
    auto aws(std::vector<std::string> args, const std::string& secret = secret_key) const -> std::pair<int, std::string> {
        std::vector<std::string> argv{"/usr/bin/aws", "--endpoint-url", endpoint(), "--region", "us-east-1"};
        argv.insert(argv.end(), args.begin(), args.end());
        child c(argv, {{"AWS_ACCESS_KEY_ID", access_key}, {"AWS_SECRET_ACCESS_KEY", secret}, {"AWS_CONFIG_FILE", "/dev/null"},
                       {"AWS_SHARED_CREDENTIALS_FILE", "/dev/null"}, {"AWS_EC2_METADATA_DISABLED", "true"}, {"AWS_PAGER", ""}});
        return c.finish();
    }

private:
    std::string bucket_;
    temp_dir dir_;
    child proc_;
    int port_ = 0;
};

/// The fault stub: every request gets the same answer.
class fault_stub {
public:
    explicit fault_stub(std::vector<std::string> args) : proc_(make_args(std::move(args))) {
        auto line = proc_.read_line(std::chrono::seconds(20));
        if (!line) throw std::runtime_error("the fault stub did not start");
        port_ = nlohmann::json::parse(*line).at("port").get<int>();
    }
    [[nodiscard]] auto endpoint() const -> std::string { return "http://127.0.0.1:" + std::to_string(port_); }
    /// Requests answered so far (plain-HTTP stubs only).
    [[nodiscard]] auto requests() const -> int {
        return nlohmann::json::parse(http_get(endpoint() + "/__fault/stats")).at("requests").get<int>();
    }

private:
    static auto make_args(std::vector<std::string> args) -> std::vector<std::string> {
        std::vector<std::string> argv{"node", (source_dir() / "tests/standins/s3/fault.mjs").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
    child proc_;
    int port_ = 0;
};

}  // namespace zt::test
