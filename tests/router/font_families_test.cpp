#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "lib/router/font_families.hpp"
#include "tests/router/router_harness.hpp"

namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using zt::lib::fonts::families_installed;

// A configuration of its own: the DejaVu fonts only, every family followed by "sans-serif" (which
// stands for DejaVu Sans), and a few stand-ins, so the answers do not depend on the machine's fonts.
constexpr const char* config = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <cachedir>CACHE</cachedir>
  <alias><family>Zt Stand-In</family><prefer><family>Zt Nowhere</family><family>DejaVu Serif</family></prefer></alias>
  <alias><family>Zt Same As Fallback</family><prefer><family>DejaVu Sans</family></prefer></alias>
  <alias><family>Zt Lost</family><prefer><family>Zt Nowhere</family></prefer></alias>
  <match target="pattern"><edit name="family" mode="append_last"><string>sans-serif</string></edit></match>
  <alias><family>sans-serif</family><prefer><family>DejaVu Sans</family></prefer></alias>
</fontconfig>
)";

// fontconfig reads its configuration once per process, so every test here shares this one; the
// folder goes with the process.
struct test_configuration {
    fs::path dir = fs::temp_directory_path() / ("zt-fonts-" + std::to_string(::getpid()));
    test_configuration() {
        fs::create_directories(dir / "cache");
        std::string text = config;
        text.replace(text.find("CACHE"), 5, (dir / "cache").string());
        std::ofstream(dir / "fonts.conf") << text;
        ::setenv("FONTCONFIG_FILE", (dir / "fonts.conf").c_str(), 1);
    }
    ~test_configuration() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

void use_test_configuration() {
    static const test_configuration configuration;
    ASSERT_TRUE(fs::exists(configuration.dir / "fonts.conf"));
    ASSERT_TRUE(fs::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
}

TEST(font_families, a_family_counts_when_a_font_or_its_own_stand_in_is_installed) {
    use_test_configuration();
    struct row {
        std::string family;
        bool installed;
    };
    const std::vector<row> rows{
        {"DejaVu Sans", true},
        {"dejavu sans", true},          // family names match whatever their case
        {"DejaVu Sans Bold", true},     // a full name
        {"DejaVuSans-Bold", true},      // a PostScript name
        {"Zt Stand-In", true},          // put in for by an installed family
        {"Zt Same As Fallback", true},  // its stand-in is also every family's fallback
        {"Zt Lost", false},             // its stand-in is missing too
        {"Arial", false},               // no font and, in this configuration, no stand-in
        {"Segoe UI", false},
        {"", false},
    };
    std::vector<std::string> families;
    for (const auto& r : rows) families.push_back(r.family);
    auto answers = families_installed(families);
    ASSERT_EQ(answers.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(answers[i], rows[i].installed) << '"' << rows[i].family << '"';
    EXPECT_TRUE(families_installed({}).empty());
}

TEST(font_families, the_command_answers_one_boolean_per_family_off_the_calling_thread) {
    use_test_configuration();
    auto a = zt::testing::call("fonts_installed", json{{"families", {"Zt Lost", "DejaVu Serif"}}});
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.value, nlohmann::ordered_json::parse("[false, true]"));
    EXPECT_NE(a.thread, std::this_thread::get_id());

    for (const auto& [payload, why] : std::vector<std::pair<json, std::string>>{
             {json::object(), "command fonts_installed missing required key families"},
             {json{{"families", "Arial"}}, "invalid type: string \"Arial\", expected a sequence"},
             {json{{"families", {"Arial", 3}}}, "invalid type: integer `3`, expected a string"},
         }) {
        auto bad = zt::testing::call("fonts_installed", payload);
        EXPECT_FALSE(bad.ok);
        EXPECT_EQ(bad.value, "invalid args `families` for command `fonts_installed`: " + why);
    }
}

}  // namespace
