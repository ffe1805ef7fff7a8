#include <fstream>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "s3_sync/sigv4.hpp"

using namespace zt::s3_sync;

namespace {

auto suite() -> const nlohmann::json& {
    static const nlohmann::json j = [] {
        std::ifstream in(ZT_SIGV4_SUITE);
        if (!in) throw std::runtime_error("the SigV4 test suite is missing: " ZT_SIGV4_SUITE);
        return nlohmann::json::parse(in);
    }();
    return j;
}

auto split_query(const std::string& q) -> std::vector<std::pair<std::string, std::string>> {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t start = 0;
    while (start <= q.size() && !q.empty()) {
        auto amp = q.find('&', start);
        auto part = q.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        if (!part.empty()) {
            auto eq = part.find('=');
            out.emplace_back(sigv4::uri_decode(part.substr(0, eq)), eq == std::string::npos ? "" : sigv4::uri_decode(part.substr(eq + 1)));
        }
        if (amp == std::string::npos) break;
        start = amp + 1;
    }
    return out;
}

}  // namespace

// The published vectors; S3 signs paths as sent, so the path-normalisation cases do not apply.
TEST(SigV4, PublishedSuite) {
    const auto& s = suite();
    std::set<std::string> normalising;
    for (const auto& t : s["tests"]["normalizePath"]) normalising.insert(t["name"].get<std::string>());
    sigv4::credentials creds{s["config"]["accessKeyId"], s["config"]["secretAccessKey"]};
    int checked = 0, inconsistent = 0;
    for (const auto& t : s["tests"]["all"]) {
        auto name = t["name"].get<std::string>();
        if (normalising.count(name)) continue;
        const auto& r = t["request"];
        sigv4::request req;
        req.method = r["method"];
        req.path = sigv4::uri_encode(sigv4::uri_decode(r["path"].get<std::string>()), true);
        req.query = split_query(r["query"]);
        std::string amz_date;
        for (const auto& h : r["headers"]) {
            req.headers.emplace_back(h[0].get<std::string>(), h[1].get<std::string>());
            if (h[0] == "X-Amz-Date") amz_date = h[1];
        }
        req.payload_hash = sigv4::sha256_hex(r["body"].get<std::string>());
        sigv4::scope scope{s["config"]["region"], s["config"]["service"], amz_date};
        EXPECT_EQ(sigv4::canonical_request(req), t["creq"].get<std::string>()) << name;
        // A few vectors carry a string to sign that does not hash their own canonical request; only
        // their canonical request can be compared.
        auto sts = t["sts"].get<std::string>();
        if (sts.substr(sts.rfind('\n') + 1) != sigv4::sha256_hex(t["creq"].get<std::string>())) {
            ++inconsistent;
            continue;
        }
        EXPECT_EQ(sigv4::string_to_sign(req, scope), t["sts"].get<std::string>()) << name;
        EXPECT_EQ(sigv4::authorization(req, creds, scope), t["authz"].get<std::string>()) << name;
        ++checked;
    }
    EXPECT_GE(checked, 18);
    EXPECT_LE(inconsistent, 2);
}

// S3's own examples: a ranged GetObject and a ListObjects with a query.
TEST(SigV4, S3Examples) {
    sigv4::credentials creds{"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"};
    sigv4::scope scope{"us-east-1", "s3", "20130524T000000Z"};
    auto empty = sigv4::sha256_hex("");
    sigv4::request get{"GET", "/test.txt", {}, {{"Host", "examplebucket.s3.amazonaws.com"}, {"Range", "bytes=0-9"},
                       {"x-amz-content-sha256", empty}, {"x-amz-date", "20130524T000000Z"}}, empty};
    EXPECT_EQ(sigv4::signature(get, creds, scope), "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41");
    sigv4::request list{"GET", "/", {{"max-keys", "2"}, {"prefix", "J"}}, {{"Host", "examplebucket.s3.amazonaws.com"},
                        {"x-amz-content-sha256", empty}, {"x-amz-date", "20130524T000000Z"}}, empty};
    EXPECT_EQ(sigv4::signature(list, creds, scope), "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7");
}

TEST(SigV4, EncodesOnceAndKeepsSlashes) {
    EXPECT_EQ(sigv4::uri_encode("maps/a b+c/ü.json", true), "maps/a%20b%2Bc/%C3%BC.json");
    EXPECT_EQ(sigv4::uri_encode("a/b", false), "a%2Fb");
    EXPECT_EQ(sigv4::uri_encode("%41", true), "%2541");  // already-encoded text is not passed through
    EXPECT_EQ(sigv4::canonical_query({{"prefix", "a b"}, {"list-type", "2"}, {"encoding-type", "url"}}),
              "encoding-type=url&list-type=2&prefix=a%20b");
    EXPECT_EQ(sigv4::uri_decode("a%2Fb%zz%4"), "a/b%zz%4");
    EXPECT_EQ(sigv4::amz_date(1440938160), "20150830T123600Z");
}
