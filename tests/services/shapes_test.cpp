// The interface and the services share their argument tables; these tests read the interface's
// sources so a change on either side alone fails here.
#include <fstream>
#include <regex>

#include "shell/services/args.hpp"
#include "tests/services/fixture.hpp"

namespace services = zt::shell::services;

namespace {

auto source(const std::string& relative) -> std::string {
    std::ifstream in(std::string(ZT_SOURCE_DIR) + "/" + relative);
    return {std::istreambuf_iterator<char>(in), {}};
}

/// The members of `export enum <name> { A = 1, … }` in a TypeScript source.
auto enum_members(const std::string& text, const std::string& name) -> std::vector<std::pair<std::string, int>> {
    std::vector<std::pair<std::string, int>> out;
    auto start = text.find("export enum " + name + " {");
    if (start == std::string::npos) return out;
    auto end = text.find('}', start);
    const std::string body = text.substr(start, end - start);
    const std::regex member(R"(\b([A-Za-z][A-Za-z0-9]*)\s*=\s*(\d+)\s*,?)");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), member); it != std::sregex_iterator(); ++it)
        out.emplace_back((*it)[1].str(), std::stoi((*it)[2].str()));
    return out;
}

TEST(shared_shapes, base_directory_numbers_match_the_interface) {
    auto ts = enum_members(source("ui/app/shell/baseDir.ts"), "BaseDirectory");
    ASSERT_FALSE(ts.empty()) << "ui/app/shell/baseDir.ts has no BaseDirectory enum";
    std::vector<std::pair<std::string, int>> cpp;
    for (const auto& d : services::base_directories) cpp.emplace_back(std::string(d.name), d.number);
    EXPECT_EQ(cpp, ts);
}

TEST(shared_shapes, every_base_directory_names_a_known_variable) {
    const auto& vars = zt::config::base_directory_variables();
    for (const auto& d : services::base_directories)
        EXPECT_NE(std::find(vars.begin(), vars.end(), d.variable), vars.end()) << d.name;
}

TEST(shared_shapes, log_levels_match_the_interface) {
    auto ts = enum_members(source("ui/app/shell/core.ts"), "LogLevel");
    ASSERT_FALSE(ts.empty()) << "ui/app/shell/core.ts has no LogLevel enum";
    std::vector<std::pair<std::string, int>> cpp;
    for (const auto& l : services::log_levels) cpp.emplace_back(std::string(l.name), l.number);
    EXPECT_EQ(cpp, ts);
}

TEST(shared_shapes, file_calls_carry_path_and_options) {
    // The interface's file module sends { path, options: { baseDir, recursive }, data? }.
    const auto fs_ts = source("ui/app/shell/fs.ts");
    EXPECT_NE(fs_ts.find("{ path, options: options ?? {}, ...extra }"), std::string::npos);
    EXPECT_NE(fs_ts.find("baseDir?: BaseDirectory"), std::string::npos);
    EXPECT_NE(fs_ts.find("recursive?: boolean"), std::string::npos);
    // Bytes go as the typed array itself; the channel sends them raw.
    EXPECT_NE(fs_ts.find("(\"write_file\", path, options, { data })"), std::string::npos);
    const auto path_ts = source("ui/app/shell/path.ts");
    EXPECT_NE(path_ts.find("\"plugin:path|resolve_directory\", { directory }"), std::string::npos);
    EXPECT_NE(path_ts.find("\"plugin:path|join\", { paths }"), std::string::npos);
}

}  // namespace
