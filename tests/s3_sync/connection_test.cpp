#include <gtest/gtest.h>

#include "common/log.hpp"
#include "peers.hpp"
#include "s3_sync/s3_client.hpp"
#include "s3_sync/s3_sync.hpp"

using namespace zt::s3_sync;

namespace {

auto cfg(const std::string& endpoint, const std::string& bucket = "zt-bucket", const std::string& secret = zt::test::secret_key)
    -> s3_config {
    return {endpoint, "us-east-1", zt::test::access_key, secret, bucket, ""};
}

const char* auth_text =
    "Authentication failed. Possible causes:\n1. Access Key or Secret Key is wrong\n2. Region mismatch (for non-AWS S3, try "
    "'auto' or leave empty)\n3. Secret Key may have leading/trailing spaces";
const char* unauthorized_text =
    "401 Unauthorized. Possible causes:\n1. Access Key or Secret Key is incorrect\n2. Region is wrong (for non-AWS services, try "
    "'auto' or empty string)\n3. The service may not support AWS Signature V4";

auto friendly(const zt::result<std::string>& r) -> std::string {
    if (r) return "(succeeded) " + *r;
    auto at = r.error().message.find("\n\nDebug info:\n");
    return at == std::string::npos ? "(no debug part) " + r.error().message : r.error().message.substr(0, at);
}

}  // namespace

TEST(ConnectionTest, CountsAtMostOneKey) {
    zt::test::s3_front f;
    EXPECT_EQ(s3_test_connection(cfg(f.endpoint())), "Connection successful. Found 0 object(s).");
    auto c = make_s3_client({f.endpoint(), "us-east-1", zt::test::access_key, zt::test::secret_key, true});
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(c->put_object(f.bucket(), fmt::format("maps/{}.json", i), "{}"));
    auto before = f.stats()["LIST"].get<int>();
    EXPECT_EQ(s3_test_connection(cfg(" " + f.endpoint() + " ")), "Connection successful. Found 1 object(s).");
    EXPECT_EQ(f.stats()["LIST"].get<int>() - before, 1);

    // Real failures from the verifying front.
    EXPECT_EQ(friendly(s3_test_connection(cfg(f.endpoint(), "zt-bucket", "wrong"))), auth_text);
    auto unknown_key = cfg(f.endpoint());
    unknown_key.access_key = "AKIDUNKNOWN0000";
    EXPECT_EQ(friendly(s3_test_connection(unknown_key)), auth_text);
    EXPECT_EQ(friendly(s3_test_connection(cfg(f.endpoint(), "no-such-bucket"))), "Bucket not found. Check bucket name and region.");
}

// The form suggests leaving the region empty for services other than AWS: it then signs as the
// default region, as the common S3 clients do, and the configured text stays as it was given.
TEST(ConnectionTest, AnEmptyRegionSignsAsTheDefaultRegion) {
    zt::test::s3_front f;
    for (const char* region : {"", "  "}) {
        auto c = cfg(f.endpoint());
        c.region = region;
        EXPECT_EQ(s3_test_connection(c), "Connection successful. Found 0 object(s).") << "region '" << region << "'";
    }
}

TEST(ConnectionTest, NetworkFailure) {
    auto r = s3_test_connection(cfg("http://127.0.0.1:9"));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.starts_with(
        "Network error: cannot reach the endpoint. Check your endpoint URL and network.\n\nDebug info:\nDispatchFailure(dispatch failure"))
        << r.error().message;
}

TEST(ConnectionTest, FriendlyTextsForServiceAnswers) {
    struct {
        std::vector<std::string> stub;
        std::string expected;
    } cases[] = {
        {{"--status", "403", "--code", "AccessDenied"}, "403 Forbidden. The credentials are valid but lack permission."},
        {{"--status", "401"}, unauthorized_text},
        {{"--status", "301", "--code", "PermanentRedirect"}, "Wrong region. The bucket is in a different region."},
        {{"--status", "301"}, "Wrong region. The bucket is in a different region."},
        // "301" inside a header or a request id says nothing of the region.
        {{"--status", "400", "--code", "Odd", "--header", "x-amz-bucket-region:eu-301"}, "Connection failed"},
        {{"--status", "403", "--code", "AccessDenied", "--header", "x-amz-request-id:7Q301KX"},
         "403 Forbidden. The credentials are valid but lack permission."},
        {{"--status", "404", "--code", "NoSuchBucket"}, "Bucket not found. Check bucket name and region."},
        {{"--status", "403", "--code", "InvalidAccessKeyId"}, auth_text},
        {{"--status", "500", "--code", "InternalError"}, "Connection failed"},
    };
    for (const auto& c : cases) {
        zt::test::fault_stub stub(c.stub);
        auto r = s3_test_connection(cfg(stub.endpoint()));
        EXPECT_EQ(friendly(r), c.expected) << c.stub[1];
        if (!r) {
            EXPECT_NE(r.error().message.find("\n\nDebug info:\nServiceError(service error"), std::string::npos);
        }
    }
}

TEST(ConnectionTest, MissingKeyCountCountsZero) {
    zt::test::fault_stub stub({"--mode", "no-keycount"});
    EXPECT_EQ(s3_test_connection(cfg(stub.endpoint())), "Connection successful. Found 0 object(s).");
}

TEST(ConnectionTest, StatusListsFullKeysInOrder) {
    zt::test::s3_front f;
    auto c = make_s3_client({f.endpoint(), "us-east-1", zt::test::access_key, zt::test::secret_key, true});
    for (const char* k : {"p/maps/b.json", "p/maps/a.json", "p/maps/", "p/.s3-sync-state.json", "q/x"}) ASSERT_TRUE(c->put_object(f.bucket(), k, "abc"));
    auto config = cfg(f.endpoint());
    config.prefix = "/p";
    auto status = s3_sync_status(config);
    ASSERT_TRUE(status) << status.error().message;
    const auto& files = (*status)["remote_files"];
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0]["key"], "p/maps/a.json");
    EXPECT_EQ(files[0]["size"], 3);
    EXPECT_EQ(files[0].begin().key(), "key");
    EXPECT_EQ(std::next(files[0].begin(), 2).key(), "last_modified");
    EXPECT_EQ(files[0]["last_modified"].get<std::string>().size(), std::string("2024-03-05T14:07:09+00:00").size());
    config.prefix = "";
    EXPECT_EQ((*s3_sync_status(config))["remote_files"].size(), 3u);
    EXPECT_EQ(s3_sync_status(cfg("http://127.0.0.1:9")).error().message, "list_objects error: dispatch failure");
}

TEST(ClientSetup, LogsTrimmedSettingsAndNeverTheSecret) {
    zt::test::temp_dir d;
    ASSERT_TRUE(zt::log::init({.folder = d.path, .max_level = zt::log::level::debug, .to_stdout = false}));
    (void)build_s3_client({"   ", " eu-west-1 ", " AKIA1234567890 ", " very-secret ", "bucket ", " /p/ "});
    (void)build_s3_client({" http://u:pw@127.0.0.1:9 ", "", "abc", "very-secret", "b", ""});
    (void)zt::log::init({.folder = d.path / "after", .to_stdout = true});
    zt::log::shutdown();
    auto text = zt::read_file(d.path / "Zentrove.log");
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("[S3] Building client: endpoint=, region=eu-west-1, bucket=bucket, prefix=/p/\n"), std::string::npos) << *text;
    EXPECT_NE(text->find("[DEBUG] [S3] Access key: AKIA...7890\n"), std::string::npos) << *text;
    EXPECT_NE(text->find("[S3] Building client: endpoint=http://***@127.0.0.1:9, region=, bucket=b, prefix=\n"), std::string::npos);
    EXPECT_NE(text->find("[DEBUG] [S3] Access key: abc...\n"), std::string::npos);
    EXPECT_NE(text->find("[S3] Using custom endpoint with path-style: http://***@127.0.0.1:9\n"), std::string::npos);
    EXPECT_EQ(text->find("Using custom endpoint with path-style: \n"), std::string::npos);  // blank endpoint: none
    EXPECT_EQ(text->find("very-secret"), std::string::npos);
    EXPECT_EQ(text->find("pw@"), std::string::npos);
}

TEST(ConnectionTest, RefusesAnUntrustedCertificate) {
    zt::test::temp_dir d;
    auto key = (d.path / "key.pem").string(), cert = (d.path / "cert.pem").string();
    zt::test::child gen({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-addext",
                         "subjectAltName=IP:127.0.0.1", "-days", "1", "-keyout", key, "-out", cert});
    ASSERT_EQ(gen.finish().first, 0);
    zt::test::fault_stub stub({"--mode", "no-keycount", "--tls-key", key, "--tls-cert", cert});
    auto https = "https://" + stub.endpoint().substr(std::string("http://").size());
    auto r = s3_test_connection(cfg(https));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.starts_with("Network error: cannot reach the endpoint.")) << r.error().message;
    EXPECT_NE(r.error().message.find("certificate"), std::string::npos) << r.error().message;
}
