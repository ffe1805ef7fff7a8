/*
 * Exercises the S3 client and the listing helpers built on it. Most network tests share one peer
 * from `front` and keep apart by key prefix, with the AWS CLI as an independent witness of what is
 * stored. A stub that misbehaves on purpose covers a broken listing, and the parsing and indexing
 * tests use no network at all.
 */
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "peers.hpp"
#include "s3_sync/keys.hpp"
#include "s3_sync/remote.hpp"
#include "s3_sync/s3_client.hpp"

using namespace zt::s3_sync;
using zt::test::s3_front;

namespace {

// Returns a new client on each call. The default secret is the one the peer accepts; passing
// another gives a client whose signatures are refused.
auto client_for(const s3_front& f, const std::string& secret = zt::test::secret_key) -> std::unique_ptr<object_store> {
    return make_s3_client({f.endpoint(), "us-east-1", zt::test::access_key, secret, true});
}

auto front() -> s3_front& {
    // Built on first use, so a run filtered to the stub or parsing tests starts no peer.
    static s3_front f;  // one peer for the whole suite; every test uses its own key space
    return f;
}

}  // namespace

// A client that encodes keys wrongly but consistently could still read back its own uploads.
// Crossing over to the CLI in both directions exposes that, and the space, plus and `ü` in the key
// are where encodings tend to differ.
TEST(Client, RoundTripsWithAwsCliAsSecondClient) {
    auto& f = front();
    auto c = client_for(f);
    const std::string key = "round/maps/a b+c ü.json";
    // The NUL is added as a separate string because a literal converted from a pointer would end
    // there. Together with the byte 0xff it shows that bodies are not treated as text.
    const std::string body = std::string("{\"x\":1}\n") + std::string(1, '\0') + "binary\xff";
    ASSERT_TRUE(c->put_object(f.bucket(), key, body));

    zt::test::temp_dir d;
    auto [rc, out] = f.aws({"s3api", "get-object", "--bucket", f.bucket(), "--key", key, (d.path / "got").string()});
    ASSERT_EQ(rc, 0) << out;
    std::ifstream in(d.path / "got", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), body);

    std::ofstream(d.path / "up", std::ios::binary) << "from awscli";
    auto [rc2, out2] = f.aws({"s3api", "put-object", "--bucket", f.bucket(), "--key", "round/images/m/p q.png", "--body", (d.path / "up").string()});
    ASSERT_EQ(rc2, 0) << out2;
    auto got = c->get_object(f.bucket(), "round/images/m/p q.png");
    ASSERT_TRUE(got);
    // The request can succeed and the body still carry an error, so both are checked.
    EXPECT_FALSE(got->body_error);
    EXPECT_EQ(got->bytes, "from awscli");

    auto head = c->head_object(f.bucket(), key);
    // Two layers: whether the request succeeded, then whether it gave a modification time.
    ASSERT_TRUE(head);
    ASSERT_TRUE(*head);
    EXPECT_LE(std::abs(**head - std::time(nullptr)), 120);

    ASSERT_TRUE(c->delete_object(f.bucket(), key));
    auto [rc3, out3] = f.aws({"s3api", "head-object", "--bucket", f.bucket(), "--key", key});
    EXPECT_NE(rc3, 0);
    auto missing = c->head_object(f.bucket(), key);
    ASSERT_FALSE(missing);
    // The codes differ because a HEAD response has no body to carry an error document, while GET
    // can deliver `NoSuchKey`.
    EXPECT_EQ(missing.error().code, "NotFound");
    auto missing_get = c->get_object(f.bucket(), key);
    ASSERT_FALSE(missing_get);
    EXPECT_EQ(missing_get.error().code, "NoSuchKey");
}

TEST(Client, WrongSecretIsRefusedAndNothingSignedLeaks) {
    auto& f = front();
    auto c = client_for(f, "not-the-secret");
    auto r = c->put_object(f.bucket(), "leak/a", "x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, request_error_kind::service);
    EXPECT_EQ(r.error().code, "SignatureDoesNotMatch");
    EXPECT_EQ(r.error().short_text(), "service error");
    auto d = r.error().diagnostic();
    EXPECT_NE(d.find("status: StatusCode(403)"), std::string::npos) << d;
    // S3 services commonly echo the string to sign and the canonical request when signatures
    // differ. The diagnostic must keep the status but none of that, nor the credentials.
    for (const char* secret : {"StringToSign", "CanonicalRequest", "SignatureProvided", "AWS4-HMAC-SHA256", "Signature=",
                               "not-the-secret", zt::test::access_key})
        EXPECT_EQ(d.find(secret), std::string::npos) << secret << " in " << d;
    auto [rc, out] = f.aws({"s3api", "head-object", "--bucket", f.bucket(), "--key", "leak/a"});
    EXPECT_NE(rc, 0) << "the refused upload must not have landed";
}

TEST(Client, ListsEveryPageInOrder) {
    auto& f = front();
    const std::string prefix = "many/";
    // Filled by several clients at once to keep the test short; the listing itself is one client.
    std::vector<std::thread> workers;
    for (int w = 0; w < 8; ++w) {
        workers.emplace_back([&, w] {
            auto c = client_for(f);
            // Worker `w` writes `w`, `w + 8`, `w + 16` and so on, so no two share a key. Upload
            // results are ignored here because a lost object shows up in the count of 2500. The
            // five-digit padding makes text order equal number order; without it 10 would sort
            // before 2.
            for (int i = w; i < 2500; i += 8) (void)c->put_object(f.bucket(), fmt::format("{}maps/{:05}.json", prefix, i), "{}");
        });
    }
    for (auto& t : workers) t.join();
    // Taken as a starting value because the peer is shared and other tests list too. 2500 objects
    // in pages of 1000 need three requests.
    auto before = f.stats()["LIST"].get<int>();
    auto c = client_for(f);
    auto listed = list_remote(*c, f.bucket(), prefix);
    ASSERT_TRUE(listed) << listed.error().message;
    EXPECT_EQ(f.stats()["LIST"].get<int>() - before, 3);
    ASSERT_EQ(listed->size(), 2500u);
    for (int i = 0; i < 2500; ++i) EXPECT_EQ((*listed)[i].key, fmt::format("{}maps/{:05}.json", prefix, i));
    EXPECT_EQ((*listed)[0].size, 2);
    EXPECT_GT((*listed)[0].last_modified, 1'600'000'000);
}

TEST(Client, ListingLeavesOutMarkersAndStateFiles) {
    auto& f = front();
    auto c = client_for(f);
    // Two state files, a folder marker and a key outside the prefix must drop out. The key with
    // the control character must stay, although XML 1.0 cannot hold that character directly.
    for (const char* k : {"team/maps/", "team/maps/.s3-sync-state.json", "team/maps/old.s3-sync-deleted.json", "team/maps/a.json",
                          "team/maps/ctl\x01.json", "other/b.json"})
        ASSERT_TRUE(c->put_object(f.bucket(), k, "x")) << k;
    auto listed = list_remote(*c, f.bucket(), normalize_prefix("team"));
    ASSERT_TRUE(listed);
    std::vector<std::string> keys;
    for (const auto& o : *listed) keys.push_back(o.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"team/maps/a.json", "team/maps/ctl\x01.json"}));
    auto map = index_remote(*listed, "team");
    EXPECT_EQ(map.count("maps/a.json"), 1u);
}

TEST(Client, RemoteViews) {
    std::vector<remote_object> objs{{"team/maps/a.json", 3, 1709647629}, {"team/", 0, 0}, {"other/b.json", 1, 1}, {"", 0, 0}};
    auto files = to_remote_files(objs);
    EXPECT_EQ(files[0].last_modified, "2024-03-05T14:07:09+00:00");
    EXPECT_EQ(files[1].last_modified, "1970-01-01T00:00:00+00:00");
    // Far beyond the year 9999, which four digits cannot express, so the text is empty.
    EXPECT_EQ(rfc3339(400000000000), "");
    auto map = index_remote(objs, "team/");
    // Only `maps/a.json` remains: `team/` leaves an empty relative path, and the other two lie
    // outside the prefix.
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at("maps/a.json"), (std::pair<std::uint64_t, std::int64_t>{3, 1709647629}));
    EXPECT_EQ(index_remote(objs, "").size(), 3u);  // empty key: empty relative path, left out
}

// Without a token the next page cannot be asked for. The listing must fail and not pass off the
// first page as complete, and the single request shows that it does not retry.
TEST(Client, TruncatedPageWithoutTokenFails) {
    zt::test::fault_stub stub({"--mode", "truncated-no-token"});
    auto c = make_s3_client({stub.endpoint(), "us-east-1", "k", "s", true});
    auto listed = list_remote(*c, "b", "");
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().message, "list_objects error: response error");
    EXPECT_EQ(stub.requests(), 1);
}

TEST(Client, ParsesListingPages) {
    auto page = parse_list_page(
        "<ListBucketResult><EncodingType>url</EncodingType><KeyCount>2</KeyCount><IsTruncated>true</IsTruncated>"
        "<NextContinuationToken>tok</NextContinuationToken>"
        "<Contents><Key>maps/a+b%2Bc%20d.json</Key><Size>7</Size><LastModified>2024-03-05T14:07:09.123Z</LastModified></Contents>"
        "<Contents></Contents></ListBucketResult>");
    ASSERT_TRUE(page);
    ASSERT_EQ(page->objects.size(), 2u);
    // In URL encoding a plain `+` is a space and `%2B` a plus, so `a+b%2Bc%20d` becomes `a b+c d`.
    // The fraction of a second in the date is dropped.
    EXPECT_EQ(page->objects[0].key, "maps/a b+c d.json");
    EXPECT_EQ(page->objects[0].last_modified, 1709647629);
    // An empty entry is kept with default values and does not fail the page.
    EXPECT_EQ(page->objects[1].key, "");
    EXPECT_EQ(page->objects[1].size, 0);
    EXPECT_TRUE(page->truncated);
    EXPECT_EQ(page->next_token, "tok");
    EXPECT_EQ(page->key_count, 2);
    EXPECT_EQ(parse_list_page("<Error/>").error().short_text(), "response error");
    EXPECT_EQ(parse_list_page("not xml <").error().kind, request_error_kind::response);
}

// Construction always hands back a client; a bad endpoint is reported by the first request. The
// four cases are a wrong scheme, none, no host and a port that is not a number.
TEST(Client, BadEndpointsAndBucketsFailToConstruct) {
    for (const char* endpoint : {"ftp://x", "no-scheme", "http://", "http://host:port"}) {
        auto c = make_s3_client({endpoint, "r", "k", "s", true});
        auto r = c->list_objects_v2("b", "", std::nullopt, 1);
        ASSERT_FALSE(r) << endpoint;
        EXPECT_EQ(r.error().short_text(), "failed to construct request") << endpoint;
    }
    auto c = make_s3_client({"http://127.0.0.1:9", "r", "k", "s", true});
    EXPECT_EQ(c->list_objects_v2("", "", std::nullopt, 1).error().short_text(), "failed to construct request");
    // Same endpoint with a valid bucket: the request is built and fails only on connecting, which
    // separates the two errors.
    EXPECT_EQ(c->list_objects_v2("b", "", std::nullopt, 1).error().short_text(), "dispatch failure");
}

TEST(Client, IgnoresTheEnvironmentsProxies) {
    // Fetched before the variables are set, so the peer never starts under them.
    auto& f = front();
    for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) ::setenv(v, "http://127.0.0.1:9", 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    auto r = client_for(f)->list_objects_v2(f.bucket(), "", std::nullopt, 1);
    // Cleared before the result is checked, because the environment belongs to the whole process
    // and later tests would inherit it.
    for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) ::unsetenv(v);
    EXPECT_TRUE(r) << (r ? "" : r.error().diagnostic());
}
