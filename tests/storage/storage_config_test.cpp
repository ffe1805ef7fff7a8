/*
 * Checks how the storage config is read and written: which file contents give a path, what the
 * storage root falls back to, and how text is escaped and trimmed. A config that cannot be used is
 * treated like a missing one: get_storage_path answers nothing and storage_root answers the
 * application data folder. Only when that folder itself cannot be found does storage_root report
 * an error. Every test that touches the file system has a temp_home of its own, so no config
 * carries over between them.
 */
#include <gtest/gtest.h>

#include "common/paths.hpp"
#include "common/utf8.hpp"
#include "storage/storage.hpp"
#include "tests/common/temp_home.hpp"

namespace {
using namespace zt::storage;
using zt::testing::temp_home;
using zt::testing::write_text;

// `expected` holds the path after trimming, or nullopt where the content must count as no config.
// `name` becomes part of the test's name, so it must be unique and use only letters, digits and
// underscores.
struct config_case {
    const char* name;
    std::string content;
    std::optional<std::string> expected;
};

class storage_config_read : public ::testing::TestWithParam<config_case> {};

// Each case is checked through both functions, so the path and the root derived from it cannot
// drift apart. Without a usable path the root must be the default folder, not an error.
TEST_P(storage_config_read, answers_the_trimmed_path_or_nothing) {
    temp_home home;
    write_text(home.app_data() / "storage-config.json", GetParam().content);
    EXPECT_EQ(get_storage_path(), GetParam().expected);
    if (GetParam().expected) EXPECT_EQ(storage_root().value(), std::filesystem::path(*GetParam().expected));
    else EXPECT_EQ(storage_root().value(), home.app_data());
}

// Only a "path" at the top level counts. In extra_members the nested ones, even the repeated pair
// inside "b", are ignored and "/x" is taken, while a repeated top-level "path" rejects the whole
// file. The content must be one JSON object with nothing but white space after it, so trailing
// text, a second object or a comment gives nullopt, as does a byte order mark in front. A path of
// blanks only is trimmed to nothing and counts as unset.
INSTANTIATE_TEST_SUITE_P(
    cases, storage_config_read,
    ::testing::Values(
        config_case{"plain", R"({"path": "/srv/maps"})", "/srv/maps"},
        config_case{"pretty", "{\n  \"path\": \"/srv/maps\"\n}", "/srv/maps"},
        config_case{"blanks_around", R"({"path": "  /srv/maps \t"})", "/srv/maps"},
        config_case{"unicode_blanks", "{\"path\": \"\xC2\xA0/srv/maps\xE3\x80\x80\\u2028\"}", "/srv/maps"},
        config_case{"only_blanks", R"({"path": "   "})", std::nullopt},
        config_case{"empty_path", R"({"path": ""})", std::nullopt},
        config_case{"extra_members", R"({"a": 1, "path": "/x", "b": {"path": 2, "path": 3}, "c": [1, {"path": 4}]})", "/x"},
        config_case{"trailing_white_space", "{\"path\": \"/x\"}\n \r\t", "/x"},
        config_case{"trailing_text", R"({"path": "/x"} x)", std::nullopt},
        config_case{"second_object", R"({"path": "/x"}{})", std::nullopt},
        config_case{"byte_order_mark", "\xEF\xBB\xBF{\"path\": \"/x\"}", std::nullopt},
        config_case{"duplicate_path", R"({"path": "/x", "path": "/y"})", std::nullopt},
        config_case{"number_path", R"({"path": 5})", std::nullopt},
        config_case{"null_path", R"({"path": null})", std::nullopt},
        config_case{"object_path", R"({"path": {"p": "/x"}})", std::nullopt},
        config_case{"missing_path", R"({"other": "/x"})", std::nullopt},
        config_case{"array", R"(["/x"])", std::nullopt},
        config_case{"string", R"("/x")", std::nullopt},
        config_case{"empty_file", "", std::nullopt},
        config_case{"not_json", "path=/x", std::nullopt},
        config_case{"not_utf8", "{\"path\": \"/x\xFF\"}", std::nullopt},
        config_case{"nul_in_path", R"({"path": "/x\u0000y"})", std::nullopt},
        config_case{"comment", "{\"path\": \"/x\"} // note", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(storage_config, missing_file_answers_null_and_the_application_data_folder) {
    temp_home home;
    EXPECT_EQ(get_storage_path(), std::nullopt);
    EXPECT_EQ(storage_root().value(), home.app_data());
    EXPECT_EQ(storage_config_path().value(), home.app_data() / "storage-config.json");
}

// The fallback is .local/share below HOME, which here is the "home" folder inside the test's root.
TEST(storage_config, default_data_folder_follows_home_when_xdg_is_unset) {
    temp_home home;
    zt::testing::env_override unset("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(storage_root().value(), home.root() / "home" / ".local/share/com.halvern.zentrove");
}

// get_storage_path hides the failure behind nullopt, but the two functions that need the folder
// report it, with the same message.
TEST(storage_config, unknown_application_data_folder) {
    temp_home home;
    zt::testing::env_override no_data("XDG_DATA_HOME", nullptr);
    zt::testing::env_override no_home("HOME", nullptr);
    EXPECT_EQ(get_storage_path(), std::nullopt);
    auto root = storage_root();
    ASSERT_FALSE(root);
    EXPECT_EQ(root.error().message.rfind("Failed to get app data dir: ", 0), 0u) << root.error().message;
    ASSERT_FALSE(storage_config_path());
    EXPECT_EQ(storage_config_path().error().message, root.error().message);
}

// Nothing is cached: a change to the file made outside the program is seen by the next call.
TEST(storage_config, read_again_at_every_call) {
    temp_home home;
    write_text(home.app_data() / "storage-config.json", R"({"path": "/a"})");
    EXPECT_EQ(get_storage_path(), "/a");
    write_text(home.app_data() / "storage-config.json", R"({"path": "/b"})");
    EXPECT_EQ(get_storage_path(), "/b");
}

TEST(storage_config, serialised_as_two_space_json_without_final_newline) {
    EXPECT_EQ(serialize_storage_config("/srv/maps").value(), "{\n  \"path\": \"/srv/maps\"\n}");
    EXPECT_EQ(serialize_storage_config(R"(/a "b" \c)").value(), "{\n  \"path\": \"/a \\\"b\\\" \\\\c\"\n}");
    EXPECT_EQ(serialize_storage_config("/caf\xC3\xA9").value(), "{\n  \"path\": \"/caf\xC3\xA9\"\n}");
    // What is written reads back unchanged.
    for (std::string p : {"/srv/maps", R"(/a "b" \c)", "/x\ty"})
        EXPECT_EQ(parse_storage_config(serialize_storage_config(p).value()), p);
}

TEST(storage_config, trims_unicode_white_space_only) {
    using zt::utf8::trim_white_space;
    EXPECT_EQ(trim_white_space(" \t\n\r\v\f/x \xC2\x85"), "/x");
    // Multi-byte blanks are removed as whole characters, and the plain space between a and b stays
    // because only the ends are trimmed.
    EXPECT_EQ(trim_white_space("\xE2\x80\x8A/a b\xE2\x80\xAF"), "/a b");
    EXPECT_EQ(trim_white_space("\xE2\x80\x8B/x"), "\xE2\x80\x8B/x");  // zero-width space is not White_Space
    EXPECT_EQ(trim_white_space("   "), "");
    EXPECT_EQ(trim_white_space(""), "");
    // A byte that is not valid UTF-8 counts as text: it is kept and stops the trimming, after the
    // blank behind it has been removed.
    EXPECT_EQ(trim_white_space("/x\xFF "), "/x\xFF");
}

}  // namespace
