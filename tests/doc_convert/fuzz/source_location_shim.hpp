// clang 14 with libstdc++ 12 has no std::source_location (it lacks the builtin that header
// needs); the fuzz build force-includes this stand-in, which records file and line the same way.
#pragma once
#include <source_location>
#if !defined(__cpp_lib_source_location)
namespace std {
struct source_location {
    static constexpr auto current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) noexcept
        -> source_location {
        source_location s;
        s.file_ = file;
        s.line_ = line;
        return s;
    }
    [[nodiscard]] constexpr auto file_name() const noexcept -> const char* { return file_; }
    [[nodiscard]] constexpr auto line() const noexcept -> unsigned { return line_; }
    const char* file_ = "";
    unsigned line_ = 0;
};
}  // namespace std
#endif
