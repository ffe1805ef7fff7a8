#pragma once
// A private HOME and XDG folders for one test: set on construction, restored and removed after.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <system_error>

namespace zt::testing {

/// Sets (or, with nullptr, unsets) an environment variable until destruction.
class env_override {
public:
    env_override(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~env_override() {
        if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
        else ::unsetenv(name_.c_str());
    }
    env_override(const env_override&) = delete;
    env_override& operator=(const env_override&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

/// A fresh folder with home/, data/, state/, config/ and the XDG variables pointing at them.
class temp_home {
public:
    temp_home()
        : root_(make_root()),
          home_("HOME", (root_ / "home").c_str()),
          data_("XDG_DATA_HOME", (root_ / "data").c_str()),
          state_("XDG_STATE_HOME", (root_ / "state").c_str()),
          config_("XDG_CONFIG_HOME", (root_ / "config").c_str()) {
        for (const char* d : {"home", "data", "state", "config"}) std::filesystem::create_directories(root_ / d);
    }
    ~temp_home() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    temp_home(const temp_home&) = delete;
    temp_home& operator=(const temp_home&) = delete;

    [[nodiscard]] auto root() const -> const std::filesystem::path& { return root_; }
    /// $XDG_DATA_HOME/com.halvern.zentrove (not created).
    [[nodiscard]] auto app_data() const -> std::filesystem::path { return root_ / "data" / "com.halvern.zentrove"; }

private:
    static auto make_root() -> std::filesystem::path {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zt-test-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        // Canonical, so tests may compare it with paths the code resolved.
        return std::filesystem::canonical(tmpl);
    }
    std::filesystem::path root_;
    env_override home_, data_, state_, config_;
};

/// A temp_home plus private cache and runtime folders, for code that keeps a cache, a lock or a
/// socket (the runtime folder is left alone elsewhere: the test session's keyring lives there).
struct temp_env {
    temp_home home;
    std::filesystem::path root = home.root();
    env_override cache{"XDG_CACHE_HOME", (root / "cache").c_str()};
    env_override runtime{"XDG_RUNTIME_DIR", (root / "run").c_str()};

    temp_env() {
        std::filesystem::create_directories(root / "run");
        std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
    }
    [[nodiscard]] auto app_data() const -> std::filesystem::path { return home.app_data(); }
    [[nodiscard]] auto documents() const -> std::filesystem::path { return root / "home" / "Documents"; }
};

/// Writes `bytes` to `p`, creating its folder.
inline void write_text(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

/// The whole content of `p` ("" when missing).
inline auto read_text(const std::filesystem::path& p) -> std::string {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// Every path below `root` (relative, links not followed) with its content or a kind marker,
/// so a test can check that nothing on disk changed.
inline auto snapshot(const std::filesystem::path& root) -> std::map<std::string, std::string> {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(root, ec))) return out;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
        auto rel = fs::relative(it->path(), root).string();
        auto st = it->symlink_status();
        if (fs::is_symlink(st)) out[rel] = "link:" + fs::read_symlink(it->path()).string();
        else if (fs::is_directory(st)) out[rel] = "dir";
        else out[rel] = "file:" + read_text(it->path());
    }
    return out;
}

}  // namespace zt::testing
