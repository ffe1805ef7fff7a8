#pragma once
// A temporary folder removed with its content at the end of a test.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace zt::test {

struct temp_dir {
    std::filesystem::path path;
    temp_dir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zt-net-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~temp_dir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    /// Names of the entries of `dir`.
    static auto entries(const std::filesystem::path& dir) -> std::vector<std::string> {
        std::vector<std::string> out;
        for (auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

}  // namespace zt::test
