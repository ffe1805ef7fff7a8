/*
 * Works out folders from environment variables, with paths below home() as the defaults. The four
 * base folders share xdg(), which asks for home() only when its variable is unusable, so a
 * variable that is set works even without HOME; a failure of home() is passed up as it is. The
 * application folders append `identifier` to a base. Only runtime_dir creates a folder itself.
 */
#include "common/paths.hpp"

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace zt::paths {
namespace fs = std::filesystem;
namespace {

// An XDG variable counts only when set to an absolute path; anything else takes the default.
auto xdg(const char* var, const char* fallback_below_home) -> result<fs::path> {
    if (const char* v = std::getenv(var); v && *v == '/') return fs::path(v);
    auto h = home();
    if (!h) return fail(h.error());
    return *h / fallback_below_home;
}

}  // namespace

auto home() -> result<fs::path> {
    if (const char* h = std::getenv("HOME"); h && *h == '/') return fs::path(h);
    return fail("the home folder is unknown: HOME is not set to an absolute path", error_kind::not_found);
}

auto data_home() -> result<fs::path> { return xdg("XDG_DATA_HOME", ".local/share"); }
auto config_home() -> result<fs::path> { return xdg("XDG_CONFIG_HOME", ".config"); }
auto state_home() -> result<fs::path> { return xdg("XDG_STATE_HOME", ".local/state"); }
auto cache_home() -> result<fs::path> { return xdg("XDG_CACHE_HOME", ".cache"); }

auto app_data_dir() -> result<fs::path> {
    auto d = data_home();
    if (!d) return fail(d.error());
    return *d / identifier;
}

auto app_log_dir() -> result<fs::path> {
    auto d = state_home();
    if (!d) return fail(d.error());
    return *d / identifier / "logs";
}

auto documents_dir() -> result<fs::path> {
    auto h = home();
    if (!h) return fail(h.error());
    auto cfg = config_home();
    if (cfg) {
        std::ifstream in(*cfg / "user-dirs.dirs");
        std::string line;
        while (std::getline(in, line)) {
            constexpr std::string_view key = "XDG_DOCUMENTS_DIR=";
            if (line.rfind(key, 0) != 0) continue;
            std::string v = line.substr(key.size());
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
            // Strings are joined here on purpose: `$HOME/Docs` leaves `/Docs`, and the `/`
            // operator of a path would let that absolute part replace the home folder.
            if (v.rfind("$HOME", 0) == 0) return fs::path(h->string() + v.substr(5));
            if (!v.empty() && v.front() == '/') return fs::path(v);
        }
    }
    // Reached when the file is missing, has no such line, or gives a value that is neither below
    // `$HOME` nor absolute.
    return *h / "Documents";
}

auto runtime_dir() -> result<fs::path> {
    if (const char* v = std::getenv("XDG_RUNTIME_DIR"); v && *v == '/') return fs::path(v);
    // Fallback: a folder only this user may enter, refused when someone else owns it.
    fs::path dir = fs::temp_directory_path() / fmt::format("zentrove-{}", ::getuid());
    ::mkdir(dir.c_str(), 0700);
    struct stat st{};
    // The result of mkdir goes untested because the folder may already exist; these tests decide
    // either way. lstat does not follow a link, so a link under this name fails the folder test.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
        return fail(fmt::format("the runtime folder {} is not private to this user", dir.string()), error_kind::denied);
    return dir;
}

}  // namespace zt::paths
