/*
 * Runs the updater service from check to install against a loopback feed, calling it through
 * net_app and judging the outcome by the installed file, the folder listing, the emitted events
 * and the number of restarts. updater_env ties these together: its feed serves a manifest, the
 * manifest's signature and a release, and a test replaces entries before calling check to create
 * its case. The id that check returns is what the download and install commands work on. A restart
 * is queued for the GLib main loop, which the tests must turn themselves.
 */
#include <sys/stat.h>

#include <thread>

#include <fmt/format.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include "common/atomic_file.hpp"
#include "loopback_server.hpp"
#include "net_fixture.hpp"
#include "shell/services/net/signature.hpp"
#include "shell/services/net/transfer.hpp"
#include "shell/close_decision.hpp"
#include "shell/services/net/updater.hpp"
#include "temp_dir.hpp"

using namespace zt;
using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;
using shell::net::base64_encode;

namespace {

/// Runs what was handed to the main loop (the restart is decided there).
void turn_main_loop() {
    // FALSE means the call does not block, so this returns once nothing is ready. Work queued a
    // moment later is missed, which is why callers waiting for a restart repeat it with pauses.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

/// A signing key made for this run only.
struct test_key {
    std::array<unsigned char, 8> id{};
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];

    test_key() {
        // sodium_init returns 0 the first time and 1 when it has already run, and both are fine;
        // only a negative result is a failure. It must come before the random bytes and the key
        // pair.
        EXPECT_GE(sodium_init(), 0);
        randombytes_buf(id.data(), id.size());
        crypto_sign_keypair(pk, sk);
    }
    [[nodiscard]] auto pubkey() const -> std::string {
        // The raw key is 42 bytes: the 2-letter tag, the 8-byte id and the 32-byte public key. It
        // is encoded as the second line below a comment, and the whole text is then encoded once
        // more.
        std::string raw = "Ed" + std::string(reinterpret_cast<const char*>(id.data()), 8) + std::string(reinterpret_cast<const char*>(pk), 32);
        return base64_encode("untrusted comment: test key " + shell::net::key_id_text(id) + "\n" + base64_encode(raw) + "\n");
    }
    // Builds a four-line signature text: a comment, the encoded tag, id and signature (74 bytes),
    // the trusted comment, and a second signature. The whole is base64-encoded, as the public key
    // is.
    [[nodiscard]] auto sign(std::string_view data, std::string comment = "timestamp:1\tfile:release") const -> std::string {
        unsigned char sig[64], global[64];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(), sk);
        std::string sig_bytes(reinterpret_cast<const char*>(sig), 64);
        // The second signature covers the first one followed by the comment, so neither the
        // comment nor the pairing of the two can be changed without breaking it.
        std::string signed_comment = sig_bytes + comment;
        crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(), sk);
        std::string raw = "Ed" + std::string(reinterpret_cast<const char*>(id.data()), 8) + sig_bytes;
        return base64_encode("untrusted comment: signature from test key\n" + base64_encode(raw) + "\ntrusted comment: " + comment +
                             "\n" + base64_encode(std::string(reinterpret_cast<const char*>(global), 64)) + "\n");
    }
};

/// A loopback release feed whose files the test sets.
struct feed {
    std::mutex mutex;
    std::map<std::string, std::string> files;
    // Declared after the mutex and the map, so it is destroyed before them and joins its threads
    // while the handler can still use both.
    test::loopback_server server{[this](const test::http_request& r, test::connection& c) {
        if (r.target == "/drop/release") {
            // Announces 500000 bytes but sends 100000. The server closes the connection when the
            // handler returns, so the client sees the body break off after a valid status line.
            c.write("HTTP/1.1 200 OK\r\nContent-Length: 500000\r\n\r\n" + std::string(100000, 'r'));
            return;  // dropped
        }
        std::lock_guard lock(mutex);
        // Looked up anew for each request, so a later put changes what the next request gets.
        auto it = files.find(r.target);
        if (it == files.end()) return (void)c.respond(404, "Not Found", "");
        c.respond(200, "OK", it->second);
    }};
    void put(const std::string& path, std::string body) {
        std::lock_guard lock(mutex);
        files[path] = std::move(body);
    }
};

// Lists a single build under the target name of the machine running the test, so the updater finds
// one for itself. The signature placed inside belongs to the release file; the manifest text has
// to be signed separately, byte for byte as returned here.
auto manifest(const std::string& version, const std::string& url, const std::string& signature) -> std::string {
    json m{{"version", version}, {"notes", "Faster maps"}, {"pub_date", "2026-12-01T10:00:00Z"},
           {"platforms", {{shell::net::updater_target(), {{"url", url}, {"signature", signature}}}}}};
    return m.dump(2);
}

struct updater_env {
    test_key key;
    feed f;
    test::temp_dir dir;
    fs::path installed;
    // The literal is split after the escape because a hex escape takes as many digits as follow,
    // and the E of ELF would count as one. The release is 15 + 200000 = 200015 bytes long.
    std::string release = std::string("\x7f" "ELF new build ") + std::string(200000, 'n');
    std::atomic<int> restarts{0};
    // Declared last, so the application ends before the feed, the folder and the restart counter
    // that it uses.
    std::unique_ptr<test::net_app> app;

    explicit updater_env(const test_key* feed_key = nullptr, shell::plugin_ptr window = nullptr) {
        installed = dir.path / "zentrove";
        EXPECT_TRUE(write_file_atomic(installed, "old build"));
        ::chmod(installed.c_str(), 0755);
        // The application is always given the environment's own key. Passing another key signs the
        // manifest and the release with that one, which yields a feed the application must refuse.
        const test_key& signer = feed_key ? *feed_key : key;
        f.put("/release", release);
        auto m = manifest("1.12.0", f.server.url("/release"), signer.sign(release));
        f.put("/latest.json", m);
        f.put("/latest.json.sig", signer.sign(m));
        shell::net::updater_options o;
        o.endpoints = {f.server.url("/latest.json")};
        o.pubkey = key.pubkey();
        o.target = installed;
        // Lower than the 1.12.0 on offer, so by default a check finds an update.
        o.current_version = "1.11.2";
        // Only counts, so the test process is not restarted. It refers to this object and must not
        // run after it is gone.
        o.restart = [this](shell::application&) { restarts++; };
        app = std::make_unique<test::net_app>(std::move(o), true, std::move(window));
    }
    // The folder must hold the old program and nothing else, so a partly written or temporary file
    // left beside it also counts as a change.
    [[nodiscard]] auto unchanged() -> bool {
        auto bytes = read_file(installed);
        return bytes && *bytes == "old build" && test::temp_dir::entries(dir.path) == std::vector<std::string>{"zentrove"};
    }
};

}  // namespace

TEST(updater, signed_release_is_found_downloaded_with_progress_and_installed) {
    updater_env env;
    auto check = env.app->call("plugin:updater|check", json::object());
    ASSERT_TRUE(check.ok) << check.value;
    EXPECT_EQ(check.value["version"], "1.12.0");
    EXPECT_EQ(check.value["currentVersion"], "1.11.2");
    EXPECT_EQ(check.value["body"], "Faster maps");
    EXPECT_EQ(check.value["date"], "2026-12-01T10:00:00Z");

    auto done = env.app->call("plugin:updater|download_and_install", {{"rid", check.value["rid"]}});
    ASSERT_TRUE(done.ok) << done.value;
    EXPECT_TRUE(*read_file(env.installed) == env.release);
    struct stat st {};
    ASSERT_EQ(::stat(env.installed.c_str(), &st), 0);
    // The mask keeps the permission bits only. The new content has to come with the 0755 that the
    // old program was given.
    EXPECT_EQ(st.st_mode & 0777, 0755u) << "the executable stays executable";
    EXPECT_EQ(test::temp_dir::entries(env.dir.path), std::vector<std::string>{"zentrove"});
    // The answer can arrive before the restart is queued, so the loop is turned up to 100 times
    // with 10 ms pauses, about one second, and left as soon as the restart is seen.
    for (int i = 0; i < 100 && env.restarts == 0; ++i) {
        turn_main_loop();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(env.restarts, 1);

    auto events = env.app->events_named(shell::net::updater_event);
    // The smallest valid sequence is one Started, one Progress and one Finished.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front()["event"], "Started");
    EXPECT_EQ(events.front()["data"]["contentLength"], env.release.size());
    EXPECT_EQ(events.back()["event"], "Finished");
    uint64_t sum = 0;
    // Covers only the events between the first and the last. How the download is split is left
    // open, but the pieces must add up to the 200015 bytes of the release.
    for (size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i]["event"], "Progress");
        sum += events[i]["data"]["chunkLength"].get<uint64_t>();
    }
    EXPECT_EQ(sum, env.release.size());
}

// Offering the version that is already installed is a normal outcome: the call succeeds with null
// instead of failing.
TEST(updater, no_newer_release_answers_null) {
    updater_env env;
    auto m = manifest("1.11.2", env.f.server.url("/release"), env.key.sign(env.release));
    env.f.put("/latest.json", m);
    env.f.put("/latest.json.sig", env.key.sign(m));
    auto check = env.app->call("plugin:updater|check", json::object());
    ASSERT_TRUE(check.ok) << check.value;
    EXPECT_TRUE(check.value.is_null());
}

TEST(updater, tampered_manifest_is_refused_without_touching_the_program) {
    updater_env env;
    auto m = manifest("1.12.0", env.f.server.url("/release"), env.key.sign(env.release));
    env.f.put("/latest.json.sig", env.key.sign(m));
    auto tampered = m;
    // The replacement has the same 6 characters in length, and the signature served is still the
    // one for the original text. What is tested is therefore a valid signature by the right key
    // over other content.
    tampered.replace(tampered.find("1.12.0"), 6, "9.9.9!");
    env.f.put("/latest.json", tampered);
    auto check = env.app->call("plugin:updater|check", json::object());
    EXPECT_FALSE(check.ok);
    EXPECT_EQ(check.value, "untrusted: the release manifest is not trusted: the update signature does not match its content");
    EXPECT_TRUE(env.unchanged());
}

// Both the manifest and its signature are intact here. The key id stored in the signature differs
// from the trusted one, so the refusal names the foreign key instead of reporting changed content.
TEST(updater, manifest_signed_by_another_key_is_refused) {
    test_key other;
    updater_env env(&other);
    auto check = env.app->call("plugin:updater|check", json::object());
    EXPECT_FALSE(check.ok);
    EXPECT_TRUE(check.value.get<std::string>().starts_with("untrusted: the release manifest is not trusted: the update is signed with another key (" +
                                                           shell::net::key_id_text(other.id) + ")"))
        << check.value;
    EXPECT_TRUE(env.unchanged());
}

// In each step the manifest itself is correctly signed with the trusted key, so check succeeds and
// the failure has to come from the download. The steps are a changed file, a foreign signature, a
// connection that breaks off and a missing file.
TEST(updater, tampered_or_broken_download_changes_nothing) {
    updater_env env;
    struct step {
        std::string url;
        std::string signature;
        std::string error_start;
    };
    test_key other;
    for (const auto& s : {step{env.f.server.url("/evil"), env.key.sign(env.release),
                               "untrusted: the downloaded update is not trusted: the update signature does not match its content"},
                          step{env.f.server.url("/release"), other.sign(env.release),
                               "untrusted: the downloaded update is not trusted: the update is signed with another key"},
                          step{env.f.server.url("/drop/release"), env.key.sign(env.release),
                               "unreachable: error reading the response body of " + env.f.server.url("/drop/release")},
                          step{env.f.server.url("/missing"), env.key.sign(env.release), "unreachable: the update server answered 404 Not Found"}}) {
        // One byte more than the signed release, which is enough to make the signature fail.
        env.f.put("/evil", env.release + "x");
        auto m = manifest("1.12.0", s.url, s.signature);
        env.f.put("/latest.json", m);
        env.f.put("/latest.json.sig", env.key.sign(m));
        auto check = env.app->call("plugin:updater|check", json::object());
        ASSERT_TRUE(check.ok) << check.value;
        auto done = env.app->call("plugin:updater|download_and_install", {{"rid", check.value["rid"]}});
        EXPECT_FALSE(done.ok) << s.url;
        EXPECT_TRUE(done.value.get<std::string>().starts_with(s.error_start)) << done.value;
        EXPECT_TRUE(env.unchanged()) << s.url;
    }
    EXPECT_EQ(env.restarts, 0);
}

TEST(updater, download_then_install_in_two_steps) {
    updater_env env;
    auto check = env.app->call("plugin:updater|check", json::object());
    ASSERT_TRUE(check.ok) << check.value;
    auto rid = check.value["rid"];
    // A known id is not enough: install needs the bytes that an earlier download call has kept.
    EXPECT_EQ(env.app->call("plugin:updater|install", {{"rid", rid}}).value, "the update has not been downloaded yet");
    ASSERT_TRUE(env.app->call("plugin:updater|download", {{"rid", rid}}).ok);
    EXPECT_TRUE(env.unchanged()) << "downloading alone writes nothing";
    ASSERT_TRUE(env.app->call("plugin:updater|install", {{"rid", rid}}).ok);
    EXPECT_TRUE(*read_file(env.installed) == env.release);
    // A completed install uses up the id, so repeating it fails as for an unknown update and does
    // not write the program again.
    EXPECT_EQ(env.app->call("plugin:updater|install", {{"rid", rid}}).value, fmt::format("no update with id {}", rid.get<int>()));
}

TEST(updater, manifest_without_a_signature_is_refused) {
    updater_env env;
    env.f.put("/latest.json.sig", "");
    auto check = env.app->call("plugin:updater|check", {{"proxy", ""}});
    EXPECT_FALSE(check.ok);
    EXPECT_TRUE(check.value.get<std::string>().starts_with("untrusted: the release manifest is not trusted: the update signature is malformed"))
        << check.value;
    EXPECT_TRUE(env.unchanged());
}

// The order is 1 when a is the newer version, -1 when b is, and 0 when they rank the same.
struct version_case {
    std::string a, b;
    int order;
};
class versions : public ::testing::TestWithParam<version_case> {};
TEST_P(versions, compare_by_semantic_precedence) {
    auto a = shell::net::parse_version(GetParam().a), b = shell::net::parse_version(GetParam().b);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(shell::net::compare_versions(*a, *b), GetParam().order);
    // Swapping the two must flip the sign, so each table row tests both directions.
    EXPECT_EQ(shell::net::compare_versions(*b, *a), -GetParam().order);
}
// Numbers compare as numbers, so 1.11.10 is above 1.11.9 and beta.2 below beta.10. A pre-release
// ranks below its release, a shorter pre-release below its longer form, and a numeric part below a
// word. A leading v and the build part after the plus sign make no difference.
INSTANTIATE_TEST_SUITE_P(table, versions,
                         ::testing::Values(version_case{"1.11.2", "1.11.2", 0}, version_case{"1.12.0", "1.11.2", 1},
                                           version_case{"1.11.10", "1.11.9", 1}, version_case{"2.0.0", "1.99.99", 1},
                                           version_case{"1.12.0-beta.1", "1.12.0", -1}, version_case{"1.12.0-beta.2", "1.12.0-beta.10", -1},
                                           version_case{"1.12.0-alpha", "1.12.0-alpha.1", -1}, version_case{"1.12.0-1", "1.12.0-alpha", -1},
                                           version_case{"v1.12.0+build.5", "1.12.0", 0}));

TEST(versions, malformed_texts_are_refused) {
    // Exactly three numeric parts are required, and a dash must be followed by a pre-release.
    for (const char* t : {"", "1", "1.2", "1.2.x", "1.2.3.4", "1.2.3-", "a.b.c"}) EXPECT_FALSE(shell::net::parse_version(t)) << t;
}

TEST(updater, starts_with_the_compiled_in_feed_and_key) {
    test::net_app app({}, true);  // setup fails the fixture when the configured key does not parse
    // Reads the key from the same built configuration that the fixture hands to the application,
    // so a damaged key fails here with the parser's own message.
    auto key = shell::net::parse_public_key(shell::build_app_config({}).config.plugin_settings.at("updater")["pubkey"].get<std::string>());
    ASSERT_TRUE(key) << key.error().message;
    // Two characters for each of the 8 bytes of the id.
    EXPECT_EQ(shell::net::key_id_text(key->key_id).size(), 16u);
}

// Assembled without updater_env because that always installs into an existing folder. Check and
// download both succeed here, so the failure belongs to the final write.
TEST(updater, failed_install_reports_the_reason_and_writes_nothing) {
    test_key key;
    feed f;
    test::temp_dir dir;
    const std::string release = "new build";
    f.put("/release", release);
    auto m = manifest("2.0.0", f.server.url("/release"), key.sign(release));
    f.put("/latest.json", m);
    f.put("/latest.json.sig", key.sign(m));
    shell::net::updater_options o;
    o.endpoints = {f.server.url("/latest.json")};
    o.pubkey = key.pubkey();
    o.target = dir.path / "gone" / "zentrove";  // its folder does not exist
    o.current_version = "1.11.2";
    // Declared before the application, whose restart callback holds a reference to it.
    int restarts = 0;
    o.restart = [&restarts](shell::application&) { restarts++; };
    test::net_app app(std::move(o), true);
    auto check = app.call("plugin:updater|check", json::object());
    ASSERT_TRUE(check.ok) << check.value;
    auto done = app.call("plugin:updater|download_and_install", {{"rid", check.value["rid"]}});
    EXPECT_FALSE(done.ok);
    EXPECT_TRUE(done.value.get<std::string>().starts_with("install: cannot install the update into " + (dir.path / "gone" / "zentrove").string()))
        << done.value;
    // Also shows that the missing folder is not created along the way.
    EXPECT_TRUE(test::temp_dir::entries(dir.path).empty());
    EXPECT_EQ(restarts, 0);
}

namespace {

/// The window's close decision as the page answers it: records each request and keeps the restart
/// until the test lets the window go.
class stand_in_window final : public shell::plugin, public shell::close_decision {
public:
    [[nodiscard]] auto name() const -> std::string override { return "window"; }
    void request_close(const std::string& label, std::function<void()> instead) override {
        std::lock_guard lock(mutex);
        labels.push_back(label);
        // Keeps the restart without running it, which is how a page that has not yet decided
        // behaves. A further request would replace the one kept.
        waiting = std::move(instead);
    }
    /// The page lets the window go.
    void agree() {
        std::function<void()> run;
        {
            std::lock_guard lock(mutex);
            // Taken out under the lock and run after it is released, since the mutex is not
            // recursive and a callback that came back to this window would block for ever.
            run = std::move(waiting);
        }
        if (run) run();
    }
    [[nodiscard]] auto asked() -> size_t {
        std::lock_guard lock(mutex);
        return labels.size();
    }
    std::mutex mutex;
    std::vector<std::string> labels;
    std::function<void()> waiting;
};

}  // namespace

TEST(updater, the_restart_waits_for_the_windows_close_decision) {
    auto owned = std::make_unique<stand_in_window>();
    // The application takes ownership below, so this pointer is valid only as long as env lives.
    auto* window = owned.get();
    updater_env env(nullptr, std::move(owned));
    auto check = env.app->call("plugin:updater|check", json::object());
    ASSERT_TRUE(check.ok) << check.value;
    auto done = env.app->call("plugin:updater|download_and_install", {{"rid", check.value["rid"]}});
    ASSERT_TRUE(done.ok) << done.value;
    EXPECT_TRUE(*read_file(env.installed) == env.release) << "the update is ready on disk";
    // Waits up to about two seconds, 200 turns with 10 ms pauses, for the queued restart to reach
    // the window.
    for (int i = 0; i < 200 && window->asked() == 0; ++i) {
        turn_main_loop();
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(window->asked(), 1u) << "restarts: " << env.restarts;
    EXPECT_EQ(window->labels.front(), "main");
    // Gives a restart that wrongly ignores the window time to show up before the count is checked.
    std::this_thread::sleep_for(100ms);
    turn_main_loop();
    EXPECT_EQ(env.restarts, 0) << "no restart while the page keeps the window";
    // Runs the kept callback on this thread, so the count is checked straight away without another
    // turn of the main loop.
    window->agree();
    EXPECT_EQ(env.restarts, 1);
}

TEST(updater, an_installed_update_never_reaches_an_application_that_has_ended) {
    // How far the restart has got when the application ends depends on thread timing, so the
    // sequence is repeated.
    for (int round = 0; round < 20; ++round) {
        {
            // Lives only for this inner block. The restart callback points into it, so a queued
            // restart that still called it would touch a destroyed object.
            updater_env env;
            auto check = env.app->call("plugin:updater|check", json::object());
            ASSERT_TRUE(check.ok) << check.value;
            auto done = env.app->call("plugin:updater|download_and_install", {{"rid", check.value["rid"]}});
            ASSERT_TRUE(done.ok) << done.value;
            // The application ends as soon as the answer is out.
        }
        // The restart it asked for, still queued for the main loop, finds nothing to restart.
        turn_main_loop();
    }
}

TEST(updater, every_refusal_names_its_reason) {
    updater_env env;
    struct refusal {
        std::string manifest;
        std::string signature;
        std::string starts;
    };
    auto m = manifest("1.12.0", env.f.server.url("/release"), env.key.sign(env.release));
    auto no_build = json::parse(m);
    // The text is signed again after this change, so it passes the signature check and is refused
    // for its missing build.
    no_build["platforms"] = json::object();
    // The first case fails on its signature. The other two are properly signed, which is needed to
    // reach the checks of the manifest's content.
    for (const auto& r : {refusal{m, "garbage", "untrusted: "},
                          refusal{"{\"notes\": 1}", env.key.sign("{\"notes\": 1}"), "invalid-feed: the release manifest has no version"},
                          refusal{no_build.dump(), env.key.sign(no_build.dump()), "invalid-feed: the release 1.12.0 has no build for "}}) {
        env.f.put("/latest.json", r.manifest);
        env.f.put("/latest.json.sig", r.signature);
        auto check = env.app->call("plugin:updater|check", json::object());
        EXPECT_FALSE(check.ok);
        EXPECT_TRUE(check.value.get<std::string>().starts_with(r.starts)) << check.value;
    }
    // The text shown is the reason word for the kind of error, a colon and the message. The checks
    // below test that mapping without a server: a file error gives "install" and an internal one
    // "failed".
    EXPECT_EQ(shell::net::refusal_text({"could not connect", error_kind::network, {}}), "unreachable: could not connect");
    EXPECT_EQ(shell::net::refusal_reason(error_kind::io), "install");
    EXPECT_EQ(shell::net::refusal_reason(error_kind::internal), "failed");
}
