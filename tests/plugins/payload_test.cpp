/*
 * Checks how command payloads are decoded and how refusals are worded. The decoders take parsed
 * JSON and give either a request or an error with a message; read_payload fetches the "payload"
 * key, hands it to such a decoder and puts the command and key in front of the message.
 */
#include "plugins/zentrove/payload.hpp"

#include <gtest/gtest.h>

using namespace zt::plugins::zentrove;
using nlohmann::json;

TEST(OpenRequest, DecodingTable) {
    struct row {
        const char* payload;
        const char* error;  // nullptr: decodes
    };
    // A request may come as an object or as an array holding its fields by position. Unknown keys
    // are ignored and an empty url still decodes, but an array must have exactly one element.
    const row rows[] = {
        {R"({"url": "https://x"})", nullptr},
        {R"({"url": "", "other": 1})", nullptr},
        {R"(["https://x"])", nullptr},
        {R"({})", "missing field `url`"},
        {R"({"url": 5})", "invalid type: integer `5`, expected a string"},
        {R"([])", "invalid length 0, expected struct OpenRequest with 1 element"},
        {R"(["a", "b"])", "invalid length 2, expected fewer elements in array"},
        {R"("x")", "invalid type: string \"x\", expected struct OpenRequest"},
        {R"(null)", "invalid type: null, expected struct OpenRequest"},
    };
    for (const auto& r : rows) {
        auto got = decode_open_request(json::parse(r.payload));
        if (!r.error) EXPECT_TRUE(got) << r.payload;
        else {
            // A failed ASSERT leaves the whole test, so later rows go unchecked; it also keeps
            // error() from being read on a success.
            ASSERT_FALSE(got) << r.payload;
            EXPECT_EQ(got.error().message, r.error) << r.payload;
        }
    }
}

TEST(HideSplashRequest, DecodingTable) {
    struct row {
        const char* payload;
        bool ok;
        const char* error;
    };
    // The duration may be absent or null in an object, yet an empty array is refused. The bounds
    // are those of an unsigned 32-bit number: 4294967295 passes and 4294967296 does not.
    const row rows[] = {
        {R"({})", true, nullptr},
        {R"({"fadeDuration": null})", true, nullptr},
        {R"({"fadeDuration": 300})", true, nullptr},
        {R"({"fadeDuration": 4294967295})", true, nullptr},
        {R"([300])", true, nullptr},
        {R"({"fadeDuration": -1})", false, "invalid value: integer `-1`, expected u32"},
        {R"({"fadeDuration": 4294967296})", false, "invalid value: integer `4294967296`, expected u32"},
        {R"({"fadeDuration": 1.5})", false, "invalid type: floating point `1.5`, expected u32"},
        {R"({"fadeDuration": "1"})", false, "invalid type: string \"1\", expected u32"},
        {R"([])", false, "invalid length 0, expected struct HideSplashRequest with 1 element"},
        {R"(true)", false, "invalid type: boolean `true`, expected struct HideSplashRequest"},
    };
    for (const auto& r : rows) {
        auto got = decode_hide_splash_request(json::parse(r.payload));
        EXPECT_EQ(static_cast<bool>(got), r.ok) << r.payload;
        // The line above has already reported a mismatch, so the message is compared only when
        // there is an error to read.
        if (!r.ok && !got) {
            EXPECT_EQ(got.error().message, r.error) << r.payload;
        }
    }
}

TEST(ReadPayload, MissingOrBadPayloadNamesCommandAndKey) {
    auto missing = read_payload(json::object(), "open", decode_open_request);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "invalid args `payload` for command `open`: command open missing required key payload");
    // The key is present this time, so the decoder's own message appears behind the same prefix.
    auto bad = read_payload(json{{"payload", json::object()}}, "open", decode_open_request);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "invalid args `payload` for command `open`: missing field `url`");
}
