#include <fstream>

#include <gtest/gtest.h>

#include "common/atomic_file.hpp"
#include "peers.hpp"
#include "s3_sync/state.hpp"

using namespace zt::s3_sync;
namespace fs = std::filesystem;

namespace {

auto config(std::string endpoint, std::string bucket, std::string prefix) -> s3_config {
    return {std::move(endpoint), "r", "k", "s", std::move(bucket), std::move(prefix)};
}

auto valid_text(const std::string& files = R"({"maps/a.json": {"size": 1, "local_mtime": 2, "remote_mtime": 3}})") -> std::string {
    return R"({"version": 1, "endpoint": "http://e", "bucket": "b", "prefix": "backup/", "files": )" + files + "}";
}

}  // namespace

TEST(State, WritesThePrettyForm) {
    sync_state s{1, "http://e", "b", "", {}};
    EXPECT_EQ(serialize_sync_state(s),
              "{\n  \"version\": 1,\n  \"endpoint\": \"http://e\",\n  \"bucket\": \"b\",\n  \"prefix\": \"\",\n  \"files\": {}\n}");
    s.version = 7;
    s.files["maps/ü/a.json"] = {18446744073709551615ull, -5, 9};
    auto text = serialize_sync_state(s);
    EXPECT_NE(text.find("\"version\": 1,"), std::string::npos);
    EXPECT_NE(text.find("    \"maps/ü/a.json\": {\n      \"size\": 18446744073709551615,\n      \"local_mtime\": -5,\n      \"remote_mtime\": 9\n    }"),
              std::string::npos)
        << text;
    auto back = parse_sync_state(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->files.at("maps/ü/a.json"), (sync_state_entry{18446744073709551615ull, -5, 9}));
}

TEST(State, ReadsStrictly) {
    struct {
        std::string text;
        bool valid;
    } cases[] = {
        {valid_text(), true},
        {valid_text("{}"), true},
        {R"({"note": [1, {"x": null}], "version": 7, "endpoint": "http://e", "bucket": "b", "prefix": "backup/", "files": {}})", true},
        {valid_text(R"({"maps/a": {"size": 1, "local_mtime": -5, "remote_mtime": 3, "extra": "x"}})"), true},
        {"\xEF\xBB\xBF" + valid_text(), false},
        {valid_text() + " x", false},
        {valid_text() + " \n", true},
        {R"({"version": -1, "endpoint": "", "bucket": "", "prefix": "", "files": {}})", false},
        {R"({"version": 4294967296, "endpoint": "", "bucket": "", "prefix": "", "files": {}})", false},
        {R"({"version": 1.0, "endpoint": "", "bucket": "", "prefix": "", "files": {}})", false},
        {R"({"version": "1", "endpoint": "", "bucket": "", "prefix": "", "files": {}})", false},
        {R"({"version": 1, "endpoint": "", "bucket": "", "prefix": ""})", false},
        {R"({"version": 1, "endpoint": "", "bucket": "", "prefix": "", "files": null})", false},
        {R"({"version": 1, "version": 1, "endpoint": "", "bucket": "", "prefix": "", "files": {}})", false},
        {R"({"version": 1, "endpoint": null, "bucket": "", "prefix": "", "files": {}})", false},
        {valid_text(R"({"a": {"size": -5, "local_mtime": 1, "remote_mtime": 1}})"), false},
        {valid_text(R"({"a": {"size": 1e3, "local_mtime": 1, "remote_mtime": 1}})"), false},
        {valid_text(R"({"a": {"size": 1, "local_mtime": 1}})"), false},
        {valid_text(R"({"a": {"size": 1, "size": 1, "local_mtime": 1, "remote_mtime": 1}})"), false},
        {valid_text(R"({"a": {"size": 1, "local_mtime": 1, "remote_mtime": 1}, "a": {"size": 1, "local_mtime": 1, "remote_mtime": 1}})"), false},
        {valid_text(R"({"a": {"size": 1, "local_mtime": 9223372036854775808, "remote_mtime": 1}})"), false},
        {valid_text(R"({"a": 5})"), false},
        {"[]", false},
        {"{\"version\": 1, \"endpoint\": \"\xFF\", \"bucket\": \"\", \"prefix\": \"\", \"files\": {}}", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_sync_state(c.text).has_value(), c.valid) << c.text;
}

TEST(State, LoadsOnlyAMatchingBaseline) {
    zt::test::temp_dir d;
    data_root_fn root = [&]() -> zt::result<fs::path> { return d.path; };
    auto base = config(" http://e ", "b", "backup/");
    sync_state s = fresh_sync_state(base);
    s.files["maps/a.json"] = {1, 2, 3};
    ASSERT_TRUE(save_sync_state(root, s));
    EXPECT_EQ(fresh_sync_state(base).endpoint, "http://e");

    struct {
        s3_config cfg;
        bool kept;
    } cases[] = {
        {config("http://e", "b", "backup"), true},
        {config("http://e", "b", "/backup"), true},
        {config("http://e", "b ", "backup//"), true},
        {config("http://e", "b", "Backup"), false},
        {config("http://e", "b", "backup/2024"), false},
        {config("http://E", "b", "backup"), false},
        {config("http://e/", "b", "backup"), false},
        {config("http://e", "c", "backup"), false},
    };
    for (const auto& c : cases) {
        auto loaded = load_sync_state(root, c.cfg);
        EXPECT_EQ(loaded.files.size(), c.kept ? 1u : 0u) << c.cfg.endpoint << "|" << c.cfg.prefix;
    }
}

TEST(State, DamagedOrMissingFilesGiveAFreshState) {
    zt::test::temp_dir d;
    data_root_fn root = [&]() -> zt::result<fs::path> { return d.path; };
    auto cfg = config("", "b", "/");
    std::ofstream(d.path / legacy_file_name) << "{}";
    auto s = load_sync_state(root, cfg);
    EXPECT_TRUE(s.files.empty());
    EXPECT_EQ(s.prefix, "");
    EXPECT_FALSE(fs::exists(d.path / legacy_file_name));

    std::ofstream(d.path / state_file_name) << "{ not json";
    EXPECT_TRUE(load_sync_state(root, cfg).files.empty());

    data_root_fn broken = []() -> zt::result<fs::path> { return zt::fail("Failed to get app data dir: none"); };
    EXPECT_TRUE(load_sync_state(broken, cfg).files.empty());
    auto saved = save_sync_state(broken, fresh_sync_state(cfg));  // nothing written, and it says so
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, "Failed to get app data dir: none");
}
