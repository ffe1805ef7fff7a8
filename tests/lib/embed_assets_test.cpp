/*
 * Runs the embedding tool as a child process on a folder and searches the C++ source it writes.
 * The tests look for literal pieces of that source, so a change in the generated wording or
 * spacing fails them even when the table would be the same.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/common/temp_home.hpp"

namespace fs = std::filesystem;

namespace {

using zt::testing::read_text;

// The process id in the output name keeps test processes running side by side from overwriting
// each other's file. A non-zero exit is recorded as a failure with the command, but the function
// goes on, because gtest's fatal ASSERT macros cannot be used in a function that returns a value.
auto generate(const fs::path& dist) -> std::string {
    const fs::path out = fs::temp_directory_path() / ("zt-embed-" + std::to_string(::getpid()) + ".cpp");
    const std::string cmd = std::string(ZT_EMBED_TOOL) + " '" + dist.string() + "' '" + out.string() + "' 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    auto text = read_text(out);
    fs::remove(out);
    return text;
}

TEST(embed_assets, records_every_file_and_the_hashes_of_inline_scripts_only) {
    const auto text = generate(fs::path(ZT_TEST_DATA) / "dist");
    EXPECT_NE(text.find("a.files.emplace(\"/index.html\""), std::string::npos);
    EXPECT_NE(text.find("a.files.emplace(\"/assets/app.js\""), std::string::npos);
    // The inline script only: not the external module, not the JSON data block.
    EXPECT_NE(text.find("a.page_hashes[\"/index.html\"] = {\"'sha256-2gZLeoxUVSajIWBplktjJ4sTg7NOgYkVyS8E2A1KJls='\"};"),
              std::string::npos)
        << text.substr(text.find("a.page_hashes"));
    // The module the page loads gives the hash that applies to every page.
    EXPECT_NE(text.find("a.global_hashes = {\"'sha256-jmCbtxwguFjHfw6fkLsTGduEd7E/n5ZfGh4YUkv1CIE='\"};"), std::string::npos)
        << text.substr(text.find("a.global_hashes"), 120);
    EXPECT_NE(text.find("return 2; }"), std::string::npos) << "file count";
}

// The tool must still exit with 0 here, since generate() checks that, and write source that
// reports a count of zero.
TEST(embed_assets, a_missing_folder_gives_an_empty_table) {
    const auto text = generate("/nonexistent/zt-dist");
    EXPECT_EQ(text.find("a.files.emplace"), std::string::npos);
    EXPECT_NE(text.find("return 0; }"), std::string::npos);
}

}  // namespace
