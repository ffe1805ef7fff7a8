#pragma once
// Runs build/zt-invoke (one call through the real dispatch, in its own process) with the test's HOME.

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

#include "tests/services/fixture.hpp"

namespace zt::test {

struct invoke_result {
    int code = -1;
    std::string out;  // the answer (exit 0) or the error string (exit 1), from stdout and stderr
};

inline auto shell_quote(const std::string& s) -> std::string {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

/// One zt-invoke run; the environment is this process's (the temp_env has set HOME and XDG).
inline auto invoke(const std::string& command, const json& args = json::object()) -> invoke_result {
    const std::string line = fmt::format("{} {} {} 2>&1", shell_quote(ZT_INVOKE), shell_quote(command), shell_quote(args.dump()));
    invoke_result r;
    FILE* p = ::popen(line.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    const int status = ::pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    return r;
}

}  // namespace zt::test
