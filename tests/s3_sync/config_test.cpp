#include <gtest/gtest.h>

#include "s3_sync/s3_sync.hpp"

using namespace zt::s3_sync;
using nlohmann::json;

namespace {
auto full() -> json {
    return {{"endpoint", " http://e "}, {"region", "r"}, {"access_key", "a"}, {"secret_key", "s"}, {"bucket", "b "}, {"prefix", "p"}};
}
auto error_of(const json& j) -> std::string {
    auto r = decode_s3_config(j);
    return r ? std::string("(decoded)") : r.error().message;
}
}  // namespace

TEST(Config, DecodesAnObjectUnchanged) {
    auto j = full();
    j["extra"] = 5;
    auto c = decode_s3_config(j);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->endpoint, " http://e ");
    EXPECT_EQ(c->bucket, "b ");
    EXPECT_EQ(c->prefix, "p");
}

TEST(Config, DecodesTheArrayForm) {
    auto c = decode_s3_config(json::array({"e", "r", "a", "s", "b", "p"}));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->access_key, "a");
    EXPECT_EQ(c->prefix, "p");
}

TEST(Config, ReportsTheReadersTexts) {
    auto no_prefix = full();
    no_prefix.erase("prefix");
    auto none = json::object();
    auto two_missing = full();
    two_missing.erase("bucket");
    two_missing.erase("region");
    auto bad_type = full();
    bad_type["region"] = 5;
    auto null_member = full();
    null_member["secret_key"] = nullptr;
    auto two_bad = full();
    two_bad["endpoint"] = 1;
    two_bad["access_key"] = true;  // reported first: members are read in key order
    auto bad_and_missing = full();
    bad_and_missing["bucket"] = "x";
    bad_and_missing.erase("endpoint");
    bad_and_missing["prefix"] = json::array();

    struct {
        json value;
        const char* message;
    } cases[] = {
        {no_prefix, "missing field `prefix`"},
        {none, "missing field `endpoint`"},
        {two_missing, "missing field `region`"},
        {bad_type, "invalid type: integer `5`, expected a string"},
        {null_member, "invalid type: null, expected a string"},
        {two_bad, "invalid type: boolean `true`, expected a string"},
        {bad_and_missing, "invalid type: sequence, expected a string"},
        {json(nullptr), "invalid type: null, expected struct S3Config"},
        {json("text"), "invalid type: string \"text\", expected struct S3Config"},
        {json(-3), "invalid type: integer `-3`, expected struct S3Config"},
        {json(1.5), "invalid type: floating point `1.5`, expected struct S3Config"},
        {json(2.0), "invalid type: floating point `2.0`, expected struct S3Config"},
        {json(false), "invalid type: boolean `false`, expected struct S3Config"},
        {json::array({"e", "r"}), "invalid length 2, expected struct S3Config with 6 elements"},
        {json::array({"e", "r", "a", "s", "b", "p", "x"}), "invalid length 7, expected fewer elements in array"},
        {json::array({"e", "r", 3, "s", "b", "p"}), "invalid type: integer `3`, expected a string"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.value), c.message) << c.value.dump();
}

TEST(Config, ResultsKeepTheirDeclaredOrder) {
    sync_result r;
    r.uploaded = {"maps/a.json"};
    r.skipped = 3;
    r.errors = {"Upload x: service error"};
    EXPECT_EQ(to_json(r).dump(),
              R"({"uploaded":["maps/a.json"],"downloaded":[],"deleted":[],"local_deleted":[],"skipped":3,"errors":["Upload x: service error"]})");
    EXPECT_EQ(to_json(remote_file{"p/maps/a.json", 12, "2024-03-05T14:07:09+00:00"}).dump(),
              R"({"key":"p/maps/a.json","size":12,"last_modified":"2024-03-05T14:07:09+00:00"})");
}
