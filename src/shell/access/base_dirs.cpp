// Base-directory variables of path scopes, mapped to the XDG folders at every use.

#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include <fmt/format.h>

#include "common/paths.hpp"
#include "shell/access/access.hpp"

namespace zt::shell {
namespace {

namespace fs = std::filesystem;

// An XDG user directory (user-dirs.dirs), else ~/<fallback>.
auto user_dir(std::string_view key, std::string_view fallback) -> zt::result<fs::path> {
    // The home folder is needed both to expand "$HOME" and for the fallback, so its failure ends
    // the lookup before the file is opened.
    auto home = paths::home();
    if (!home) return zt::fail(home.error());
    if (auto cfg = paths::config_home()) {
        std::ifstream in(*cfg / "user-dirs.dirs");
        // For the key "MUSIC" the prefix is "XDG_MUSIC_DIR=". It must stand at the very start of a
        // line, so commented-out lines never match.
        std::string line, prefix = fmt::format("XDG_{}_DIR=", key);
        while (std::getline(in, line)) {
            if (!line.starts_with(prefix)) continue;
            std::string v = line.substr(prefix.size());
            // Quotes go only as a pair; the size check keeps a lone quote from counting as both
            // ends.
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
            if (v.starts_with("$HOME")) {
                std::string joined = home->string();
                // Skips the five characters of "$HOME": with home /home/u, "$HOME/Music" becomes
                // "/home/u/Music".
                joined.append(v, 5, std::string::npos);
                v = std::move(joined);
            }
            // The first absolute value wins. An empty or relative one is passed over and the
            // reading goes on, ending at the fallback.
            if (!v.empty() && v.front() == '/') return fs::path(v);
        }
    }
    return *home / fallback;
}

// Hands a failed base on unchanged, so callers can nest the lookup directly. An empty `b` is
// skipped because appending it would leave a trailing slash.
auto join(zt::result<fs::path> base, std::string_view a, std::string_view b = {}) -> zt::result<fs::path> {
    if (!base) return base;
    fs::path p = *base / a;
    if (!b.empty()) p /= b;
    return p;
}

auto exe_dir() -> zt::result<fs::path> {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return zt::fail(fmt::format("cannot locate the program: {}", ec.message()), error_kind::io);
    return exe.parent_path();
}

}  // namespace

// Names are compared whole, '$' included, so the caller must cut off anything after the variable
// first.
auto resolve_base_directory(std::string_view v) -> zt::result<fs::path> {
    const std::string_view id = paths::identifier;
    if (v == "$APPDATA" || v == "$APPLOCALDATA") return paths::app_data_dir();
    if (v == "$APPLOG") return paths::app_log_dir();
    if (v == "$APPCONFIG") return join(paths::config_home(), id);
    if (v == "$APPCACHE") return join(paths::cache_home(), id);
    if (v == "$DOCUMENT") return paths::documents_dir();
    if (v == "$AUDIO") return user_dir("MUSIC", "Music");
    if (v == "$DESKTOP") return user_dir("DESKTOP", "Desktop");
    if (v == "$DOWNLOAD") return user_dir("DOWNLOAD", "Downloads");
    if (v == "$PICTURE") return user_dir("PICTURES", "Pictures");
    if (v == "$PUBLIC") return user_dir("PUBLICSHARE", "Public");
    if (v == "$TEMPLATE") return user_dir("TEMPLATES", "Templates");
    if (v == "$VIDEO") return user_dir("VIDEOS", "Videos");
    if (v == "$CACHE") return paths::cache_home();
    if (v == "$CONFIG") return paths::config_home();
    if (v == "$DATA" || v == "$LOCALDATA") return paths::data_home();
    if (v == "$LOG") return paths::state_home();
    if (v == "$HOME") return paths::home();
    if (v == "$FONT") return join(paths::data_home(), "fonts");
    if (v == "$EXE") {
        // An unset, empty or relative value falls through to ~/.local/bin; for an empty string
        // `*bin` reads just the terminator.
        if (const char* bin = std::getenv("XDG_BIN_HOME"); bin && *bin == '/') return fs::path(bin);
        return join(paths::home(), ".local", "bin");
    }
    if (v == "$RESOURCE") return exe_dir();
    if (v == "$RUNTIME") return paths::runtime_dir();
    if (v == "$TEMP") {
        std::error_code ec;
        auto t = fs::temp_directory_path(ec);
        if (ec) return zt::fail(fmt::format("no temporary folder: {}", ec.message()), error_kind::io);
        return t;
    }
    return zt::fail(fmt::format("unknown base directory {}", v), error_kind::invalid_argument);
}

}  // namespace zt::shell
