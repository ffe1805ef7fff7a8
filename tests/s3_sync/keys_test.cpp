#include <gtest/gtest.h>

#include "common/utf8.hpp"
#include "s3_sync/keys.hpp"
#include "s3_sync/s3_client.hpp"
#include "s3_sync/sync_log.hpp"

using namespace zt::s3_sync;

TEST(Prefix, Normalises) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {{"", ""}, {"/", ""}, {"///", ""}, {"backup", "backup/"}, {"/backup/", "backup/"},
                 {"backup//", "backup/"}, {"a//b/", "a//b/"}, {" x ", " x /"}, {"team", "team/"}};
    for (auto c : cases) EXPECT_EQ(normalize_prefix(c.in), c.out) << c.in;
}

TEST(Prefix, MapsKeysToRelativePaths) {
    EXPECT_EQ(key_to_relative_path("backup/maps/a.json", "backup/"), "maps/a.json");
    EXPECT_EQ(key_to_relative_path("backup/", "backup"), "");
    EXPECT_EQ(key_to_relative_path("other/maps/a.json", "backup/"), std::nullopt);
    EXPECT_EQ(key_to_relative_path("maps/a.json", ""), "maps/a.json");
    EXPECT_EQ(key_to_relative_path("Backup/maps/a.json", "backup"), std::nullopt);
    EXPECT_EQ(object_key(normalize_prefix("team"), "maps/a.json"), "team/maps/a.json");
    EXPECT_EQ(object_key(normalize_prefix(""), "maps/a.json"), "maps/a.json");
}

TEST(Text, TrimsUnicodeWhiteSpace) {
    using zt::utf8::trim_white_space;
    EXPECT_EQ(trim_white_space("  a b\t\n"), "a b");
    EXPECT_EQ(trim_white_space("\xC2\xA0\xE3\x80\x80x\xE2\x80\xAF"), "x");  // U+00A0, U+3000, U+202F
    EXPECT_EQ(trim_white_space("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");              // U+200B is no white space
    EXPECT_EQ(trim_white_space("   "), "");
}

TEST(Text, MasksAndShortensKeys) {
    EXPECT_EQ(mask_key(""), "");
    EXPECT_EQ(mask_key("ABCDEFGH"), "********");
    EXPECT_EQ(mask_key("ABCDEFGHI"), "ABCD...FGHI");
    EXPECT_EQ(mask_key("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"), "****");  // characters, not bytes
    EXPECT_EQ(shorten_access_key("AKIA123456"), "AKIA...3456");
    EXPECT_EQ(shorten_access_key("AKI"), "AKI...");
    EXPECT_EQ(shorten_access_key(""), "...");
}

TEST(Text, RedactsEndpointCredentials) {
    EXPECT_EQ(redact_endpoint("http://user:pass@127.0.0.1:9000/base"), "http://***@127.0.0.1:9000/base");
    EXPECT_EQ(redact_endpoint("https://s3.example.test"), "https://s3.example.test");
    EXPECT_EQ(redact_endpoint("http://host/path@x"), "http://host/path@x");
}
