// The OS-information service: the user's locale and the platform's facts.
#include <cstdlib>
#include <fstream>
#include <sys/utsname.h>
#include <unistd.h>

#include "shell/services/services.hpp"

namespace zt::shell::services {
namespace {

using ojson = nlohmann::ordered_json;

/// "en_US.UTF-8@euro" -> "en-US"; absent for "C", "POSIX" and empty values.
auto bcp47(std::string v) -> std::optional<std::string> {
    // The cut comes before the comparison so that "C.UTF-8" becomes "C" and counts as no locale.
    // Whichever of '.' and '@' comes first ends the name: "sr_RS@latin" gives "sr-RS".
    if (auto cut = v.find_first_of(".@"); cut != std::string::npos) v.erase(cut);
    if (v.empty() || v == "C" || v == "POSIX") return std::nullopt;
    for (auto& c : v)
        if (c == '_') c = '-';
    return v;
}

/// The locale the way the C library picks the messages' language: LC_ALL, then LC_MESSAGES, then LANG.
auto current_locale() -> std::optional<std::string> {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        // The first variable that is set and not empty decides, even when it names no language:
        // LC_ALL=C with LANG=de_DE.UTF-8 gives no locale, not "de-DE".
        if (v && *v) return bcp47(v);
    }
    return std::nullopt;
}

// Prefers the distribution's version and falls back to the kernel's release when the file is
// missing or holds no usable VERSION_ID.
auto os_release_version() -> std::string {
    std::ifstream in("/etc/os-release");
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("VERSION_ID=")) continue;
        // The prefix is 11 characters long, so VERSION_ID="22.04" leaves the quoted value, and the
        // next step strips the quotes to give 22.04. The size test keeps a lone quote from
        // counting as both ends.
        std::string v = line.substr(11);
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        if (!v.empty()) return v;
    }
    utsname u{};
    if (uname(&u) == 0) return u.release;
    return "unknown";
}

class os_service final : public plugin {
public:
    [[nodiscard]] auto name() const -> std::string override { return "os"; }

    void handle(const plugin_call& call, reply answer) override {
        const auto& c = call.command;
        if (c == "locale") {
            auto l = current_locale();
            // No locale is answered as null, not as an error.
            return answer.resolve(l ? ojson(*l) : ojson(nullptr));
        }
        if (c == "platform" || c == "os_type") return answer.resolve("linux");
        if (c == "family") return answer.resolve("unix");
        if (c == "exe_extension") return answer.resolve("");
        if (c == "version") return answer.resolve(os_release_version());
        if (c == "arch") {
            utsname u{};
            return answer.resolve(uname(&u) == 0 ? std::string(u.machine) : std::string("unknown"));
        }
        if (c == "hostname") {
            // The zeroed buffer and the length one short of its size keep a terminator at the end
            // even when a long name is cut.
            char buf[256] = {};
            if (gethostname(buf, sizeof buf - 1) != 0) return answer.reject("the host name is unknown");
            return answer.resolve(std::string(buf));
        }
        answer.reject(command_not_found(c));
    }
};

}  // namespace

auto make_os_service() -> plugin_ptr { return std::make_unique<os_service>(); }

}  // namespace zt::shell::services
