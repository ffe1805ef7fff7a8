/*
 * Sends named calls through the command router and checks the exact JSON value or error text that
 * comes back, the thread it came from, and what happened on disk. Most tests go through `call`,
 * which dispatches, waits for the answer and expects exactly one. Tests that need a declined call,
 * or control over when the answer is given, build a `command_call` themselves. Commands that
 * answer during the dispatch report the test's own thread, while the asynchronous ones report
 * another. Tests that touch storage hold a `temp_home` for their whole body, because the commands
 * read and write below it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "common/runtime.hpp"
#include "storage/storage.hpp"
#include "tests/common/temp_home.hpp"
#include "tests/doc_convert/loopback_server.hpp"
#include "tests/router/router_harness.hpp"

namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using zt::testing::call;
using zt::testing::read_text;
using zt::testing::snapshot;
using zt::testing::temp_home;
using zt::testing::write_text;

// Each name is a near miss of a command or belongs to someone else. Declining must return false
// and leave the call whole, because the caller still needs its name, payload, handle and responder
// to deal with it. `call` cannot be used here, since it expects the router to accept the name.
TEST(command_router, names_match_exactly_or_the_call_is_left_to_the_shell) {
    for (std::string name : {"Get_storage_path", "get_storage_path ", " get_storage_path", "get_storage_paths",
                             "GET_STORAGE_PATH", "get-storage-path", "", "plugin:fs|read_file", "getStoragePath",
                             "open_folder\n", "s3_sync_", "get_secret2"}) {
        bool responded = false;
        zt::lib::command_call c{name, json{{"path", "/x"}}, false, std::make_shared<zt::recording_app>(),
                                [&](bool, nlohmann::ordered_json) { responded = true; }};
        EXPECT_FALSE(zt::lib::command_router(c)) << '"' << name << '"';
        EXPECT_EQ(c.name, name);
        EXPECT_EQ(c.payload, (json{{"path", "/x"}}));
        EXPECT_TRUE(c.respond) << "the responder stays with the call";
        EXPECT_TRUE(c.app);
        // Running the responder by hand shows that it is still the original callable and still
        // reaches `responded`, which a check for non-emptiness alone would not.
        c.respond(true, nullptr);
        EXPECT_TRUE(responded);
    }
}

// The payloads include a `path` of the wrong type, null and an array. Any attempt to decode
// arguments would turn one of them into an error, so four equal answers show that the payload
// plays no part.
TEST(command_router, get_storage_path_answers_null_or_the_trimmed_folder_whatever_the_payload) {
    temp_home home;
    for (const json& payload : {json::object(), json{{"extra", 1}, {"path", 5}}, json(nullptr), json::array()}) {
        auto a = call("get_storage_path", payload);
        EXPECT_TRUE(a.ok);
        EXPECT_TRUE(a.value.is_null()) << a.value.dump();
        EXPECT_EQ(a.thread, std::this_thread::get_id()) << "runs inside the dispatch";
    }
    // The file appears after earlier calls in the same process, so this also shows that the
    // setting is read per call and not remembered: the answer goes from null to `/srv/maps`, with
    // the two spaces on each side removed.
    write_text(home.app_data() / "storage-config.json", R"({"path": "  /srv/maps  "})");
    auto a = call("get_storage_path", json::object());
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.value, "/srv/maps");
    // Trimming leaves nothing here, and an empty result counts as no folder: null, not an empty
    // string.
    write_text(home.app_data() / "storage-config.json", R"({"path": " "})");
    EXPECT_TRUE(call("get_storage_path", json::object()).value.is_null());
}

// One refused call: the command, its payload and the complete error text. The path `/PLACE` stands
// for a folder inside the temporary home, which is known only once the test runs.
struct decoding_case {
    const char* command;
    json payload;
    std::string expected;
};

// The rows also fix the order of checks. `path` is decoded before `migrate`, so `{"path": 2.5,
// "migrate": "x"}` reports only the path. An array or a bare string as payload has no keys and
// reads as a missing `path`. Key names are case sensitive, so `Path` does not count. The two
// `Folder does not exist` rows decode correctly and fail in the command itself, without the
// `invalid args` prefix.
const std::vector<decoding_case> sync_decoding_cases = {
    {"set_storage_path", json::object(),
     "invalid args `path` for command `set_storage_path`: command set_storage_path missing required key path"},
    {"set_storage_path", json{{"migrate", true}},
     "invalid args `path` for command `set_storage_path`: command set_storage_path missing required key path"},
    {"set_storage_path", json{{"path", "/PLACE"}},
     "invalid args `migrate` for command `set_storage_path`: command set_storage_path missing required key migrate"},
    {"set_storage_path", json{{"Path", "/PLACE"}, {"migrate", true}},
     "invalid args `path` for command `set_storage_path`: command set_storage_path missing required key path"},
    {"set_storage_path", json{{"path", "/PLACE"}, {"migrate", "true"}},
     "invalid args `migrate` for command `set_storage_path`: invalid type: string \"true\", expected a boolean"},
    {"set_storage_path", json{{"path", "/PLACE"}, {"migrate", 1}},
     "invalid args `migrate` for command `set_storage_path`: invalid type: integer `1`, expected a boolean"},
    {"set_storage_path", json{{"path", "/PLACE"}, {"migrate", -3}},
     "invalid args `migrate` for command `set_storage_path`: invalid type: integer `-3`, expected a boolean"},
    {"set_storage_path", json{{"path", "/PLACE"}, {"migrate", 1.0}},
     "invalid args `migrate` for command `set_storage_path`: invalid type: floating point `1.0`, expected a boolean"},
    {"set_storage_path", json{{"path", "/PLACE"}, {"migrate", nullptr}},
     "invalid args `migrate` for command `set_storage_path`: invalid type: null, expected a boolean"},
    {"set_storage_path", json{{"path", nullptr}, {"migrate", true}},
     "invalid args `path` for command `set_storage_path`: invalid type: null, expected a string"},
    {"set_storage_path", json{{"path", 2.5}, {"migrate", "x"}},
     "invalid args `path` for command `set_storage_path`: invalid type: floating point `2.5`, expected a string"},
    {"set_storage_path", json{{"path", json::array({"/PLACE"})}, {"migrate", false}},
     "invalid args `path` for command `set_storage_path`: invalid type: sequence, expected a string"},
    {"set_storage_path", json{{"path", json{{"p", 1}}}, {"migrate", false}},
     "invalid args `path` for command `set_storage_path`: invalid type: map, expected a string"},
    {"set_storage_path", json{{"path", false}, {"migrate", false}},
     "invalid args `path` for command `set_storage_path`: invalid type: boolean `false`, expected a string"},
    {"set_storage_path", json::array({"/PLACE", true}),
     "invalid args `path` for command `set_storage_path`: command set_storage_path missing required key path"},
    {"set_storage_path", json("/PLACE"),
     "invalid args `path` for command `set_storage_path`: command set_storage_path missing required key path"},
    {"open_folder", json::object(),
     "invalid args `path` for command `open_folder`: command open_folder missing required key path"},
    {"open_folder", json{{"path", 7}},
     "invalid args `path` for command `open_folder`: invalid type: integer `7`, expected a string"},
    {"open_folder", json{{"path", "say \"hi\"\n\\"}, {"x", 1}}, "Folder does not exist"},
    {"open_folder", json{{"path", ""}}, "Folder does not exist"},
    {"agent_claim_operation", json::object(),
     "invalid args `requestId` for command `agent_claim_operation`: command agent_claim_operation missing required key requestId"},
    {"agent_claim_operation", json{{"requestId", 17}},
     "invalid args `requestId` for command `agent_claim_operation`: invalid type: integer `17`, expected a string"},
};

TEST(command_router, synchronous_commands_refuse_bad_arguments_before_running) {
    temp_home home;
    fs::create_directories(home.app_data());
    // Never created by the test. If a refused `set_storage_path` ran after all, it could create
    // this folder, and the snapshot comparison at the end would show it.
    const std::string place = (home.root() / "place").string();
    const auto before = snapshot(home.root());
    // Taken by value because the payload is edited below while the table is const.
    for (auto c : sync_decoding_cases) {
        // The order of the conditions matters. `[]` with a string key throws on an array, and on
        // an object without the key it inserts null. The row with an empty object would then carry
        // `"path": null` and fail with `invalid type: null` in place of the expected missing key.
        if (c.payload.is_object() && c.payload.contains("path") && c.payload["path"] == "/PLACE") c.payload["path"] = place;
        auto a = call(c.command, c.payload);
        EXPECT_FALSE(a.ok) << c.payload.dump();
        EXPECT_EQ(a.value, c.expected) << c.payload.dump();
        EXPECT_EQ(a.thread, std::this_thread::get_id());
    }
    // Compared once after all rows, so a difference says that some refused call left a trace, but
    // not which one.
    EXPECT_EQ(snapshot(home.root()), before);
}

// An unknown id is an ordinary answer, `ok` with false, not an error. The empty id is included
// because it is still a string and must get through decoding.
TEST(command_router, a_claim_of_a_call_no_one_waits_for_answers_false_at_once) {
    // Whether the call waits is the agent bridge's answer (tested there); the command only asks it.
    for (const char* id : {"", "no-such-call", "5f0c2a9e41d7b3aa-17"}) {
        auto a = call("agent_claim_operation", json{{"requestId", id}});
        EXPECT_TRUE(a.ok) << id;
        EXPECT_EQ(a.value, false) << id;
        EXPECT_EQ(a.thread, std::this_thread::get_id());
    }
}

// The payload is complete and well typed, so the bytes flag alone causes the refusal. Only `path`
// is named because decoding stops at the first argument that fails.
TEST(command_router, a_bytes_payload_is_refused_for_every_argument) {
    temp_home home;
    auto a = call("set_storage_path", json{{"path", "/x"}, {"migrate", true}}, true);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value,
              "invalid args `path` for command `set_storage_path`: command set_storage_path expected a value for key "
              "path but the IPC call used a bytes payload");
    // An empty object without the flag would report a missing key. Getting the bytes message shows
    // that the flag is looked at before the key.
    auto o = call("open_folder", json::object(), true);
    EXPECT_EQ(o.value,
              "invalid args `path` for command `open_folder`: command open_folder expected a value for key path but "
              "the IPC call used a bytes payload");
    // A command without arguments does not look at the payload at all.
    auto g = call("get_storage_path", json(nullptr), true);
    EXPECT_TRUE(g.ok);
    EXPECT_TRUE(g.value.is_null());
}

TEST(command_router, string_arguments_are_taken_exactly_as_sent) {
    temp_home home;
    fs::create_directories(home.app_data());
    const fs::path target = home.root() / "new place";
    // Three things at once: a path with a space inside and around it, `migrate` off, and a key the
    // command does not know, which is ignored. The folder created is the one without the outer
    // spaces, while the inner space stays.
    auto a = call("set_storage_path", json{{"path", " " + target.string() + " "}, {"migrate", false}, {"extra", 1}});
    // Fatal, because the later checks depend on this call having made `target` the current folder.
    ASSERT_TRUE(a.ok) << a.value.dump();
    EXPECT_TRUE(a.value.is_null()) << "success is null, not {} or \"\"";
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(call("get_storage_path", json::object()).value, target.string());

    // Errors of the command itself come back unchanged.
    auto again = call("set_storage_path", json{{"path", target.string()}, {"migrate", true}});
    // Depends on the first call of this test, which made the same folder current. The text has no
    // `invalid args` prefix, which marks it as the command's own error.
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.value, "Target folder is already the current storage path");
    // Two spaces are a valid string for the decoder. It is the command that finds nothing left in
    // them.
    auto blank = call("set_storage_path", json{{"path", "  "}, {"migrate", true}});
    EXPECT_EQ(blank.value, "Storage path is empty");
}

// The arguments are valid, so the missing handle is the only reason to refuse. The folder must not
// exist afterwards, which shows that the check comes before any work on disk.
TEST(command_router, a_call_without_application_handle_is_refused_not_dereferenced) {
    temp_home home;
    fs::create_directories(home.app_data());
    // The explicit null replaces the recording handle that `call` supplies by default.
    auto a = call("set_storage_path", json{{"path", (home.root() / "new").string()}, {"migrate", false}}, false, nullptr);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, "Command set_storage_path needs the application handle");
    EXPECT_FALSE(fs::exists(home.root() / "new"));
}

TEST(command_router, asynchronous_commands_answer_from_a_task_after_the_dispatch_returned) {
    // The responder holds its answer until the router has returned; a router that waited for
    // the task would never see the release.
    std::promise<void> released;
    // Shared so that the responder can hold its own copy. A plain future is move-only and would
    // make the lambda impossible to copy.
    auto release_seen = released.get_future().share();
    std::promise<std::tuple<bool, nlohmann::ordered_json, std::thread::id, bool>> answered;
    // The empty payload makes `get_secret` fail while decoding, so the test needs no secret store.
    zt::lib::command_call c{"get_secret", json::object(), false, std::make_shared<zt::recording_app>(),
                            [&, release_seen](bool ok, nlohmann::ordered_json v) {
                                // The wait is bounded so that a router which blocks on the task
                                // fails the test and does not hang it: after 5 seconds the flag is
                                // false, the answer still arrives, and the last check reports it.
                                // The limit must stay below the 10 seconds the test allows for the
                                // answer.
                                bool was_released =
                                    release_seen.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
                                // A promise takes one value, so a second run of the responder
                                // would throw here.
                                answered.set_value({ok, std::move(v), std::this_thread::get_id(), was_released});
                            }};
    auto answer = answered.get_future();
    ASSERT_TRUE(zt::lib::command_router(c));
    released.set_value();
    // Fatal, because `get` on a future that is not ready would block with no limit.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto [ok, value, thread, was_released] = answer.get();
    EXPECT_FALSE(ok);
    EXPECT_EQ(value, "invalid args `key` for command `get_secret`: command get_secret missing required key key");
    EXPECT_NE(thread, std::this_thread::get_id());
    EXPECT_TRUE(was_released);
}

// Every call here fails on its arguments, so the test runs without a session bus. For `set_secret`
// the error names whichever of the two keys is absent or has the wrong type.
TEST(command_router, secret_commands_decode_their_keys) {
    EXPECT_EQ(call("set_secret", json{{"key", "k"}}).value,
              "invalid args `value` for command `set_secret`: command set_secret missing required key value");
    EXPECT_EQ(call("set_secret", json{{"value", "v"}}).value,
              "invalid args `key` for command `set_secret`: command set_secret missing required key key");
    EXPECT_EQ(call("set_secret", json{{"key", "k"}, {"value", 5}}).value,
              "invalid args `value` for command `set_secret`: invalid type: integer `5`, expected a string");
    EXPECT_EQ(call("delete_secret", json{{"key", nullptr}}).value,
              "invalid args `key` for command `delete_secret`: invalid type: null, expected a string");
    EXPECT_EQ(call("get_secret", json::object(), true).value,
              "invalid args `key` for command `get_secret`: command get_secret expected a value for key key but the "
              "IPC call used a bytes payload");
}

TEST(command_router, secrets_with_a_nul_byte_are_refused_before_the_store_is_asked) {
    // The length is given because the constructor that takes only a pointer would stop at the NUL
    // and yield just `a`.
    const std::string with_nul("a\0b", 3);
    // The messages say whether the key or the value was at fault. They differ from the `Secret
    // Service is not available` errors, so these checks hold with or without a running store.
    EXPECT_EQ(call("set_secret", json{{"key", "k"}, {"value", with_nul}}).value,
              "The secret value must not contain a NUL character");
    EXPECT_EQ(call("get_secret", json{{"key", with_nul}}).value, "The secret key must not contain a NUL character");
    EXPECT_EQ(call("delete_secret", json{{"key", with_nul}}).value, "The secret key must not contain a NUL character");
}

// `std::launch::async` puts each `call` on its own thread so that the dispatches can overlap; with
// the default policy they could be deferred and run one by one inside `get`. Every `call` has its
// own slot and checks that it was answered once, so a lost, doubled or swapped answer shows up.
TEST(command_router, repeated_asynchronous_calls_each_get_their_own_answer) {
    std::vector<std::future<zt::testing::answer>> pending;
    for (int i = 0; i < 16; ++i)
        pending.push_back(std::async(std::launch::async, [] { return call("delete_secret", json{{"key", 1}}); }));
    for (auto& p : pending) {
        auto a = p.get();
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.value, "invalid args `key` for command `delete_secret`: invalid type: integer `1`, expected a string");
    }
}

TEST(command_router, strings_in_type_errors_are_quoted_with_escapes) {
    auto a = call("open_folder", json{{"path", json::array()}});
    EXPECT_EQ(a.value, "invalid args `path` for command `open_folder`: invalid type: sequence, expected a string");
    // The offending text is quoted in its escaped form: a quote becomes `\"`, a backslash is
    // doubled, and the line break and tab become `\n` and `\t`, which keeps the message on one
    // line.
    auto b = call("set_storage_path", json{{"path", "/x"}, {"migrate", "a \"q\" \\ \n\t"}});
    EXPECT_EQ(b.value,
              "invalid args `migrate` for command `set_storage_path`: invalid type: string \"a \\\"q\\\" \\\\ \\n\\t\", "
              "expected a boolean");
    // Large floating point values are written out in full, here a 1 with 21 zeros and `.0`, not in
    // exponent form. The `.0` is what tells them from integers.
    auto c = call("set_storage_path", json{{"path", "/x"}, {"migrate", 1e21}});
    EXPECT_EQ(c.value,
              "invalid args `migrate` for command `set_storage_path`: invalid type: floating point "
              "`1000000000000000000000.0`, expected a boolean");
    // The largest unsigned 64-bit value, 2^64 - 1. It does not fit a signed integer, and a
    // conversion to one would print -1.
    auto d = call("set_storage_path", json{{"path", "/x"}, {"migrate", 18446744073709551615ull}});
    EXPECT_EQ(d.value,
              "invalid args `migrate` for command `set_storage_path`: invalid type: integer `18446744073709551615`, "
              "expected a boolean");
}

TEST(command_router, conversion_commands_read_their_camel_case_keys) {
    // The snake case spelling is not accepted as an alias: `file_path` is ignored like any unknown
    // key, and `filePath` is reported missing.
    auto a = call("convert_doc_to_markdown", json{{"file_path", "/x.docx"}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value,
              "invalid args `filePath` for command `convert_doc_to_markdown`: command convert_doc_to_markdown missing "
              "required key filePath");
    EXPECT_NE(a.thread, std::this_thread::get_id());
    auto u = call("convert_url_to_markdown", json{{"url", false}});
    EXPECT_EQ(u.value,
              "invalid args `url` for command `convert_url_to_markdown`: invalid type: boolean `false`, expected a "
              "string");
    // Decoding accepts this string, and the command then refuses the scheme, so the message has no
    // `invalid args` prefix.
    auto bad = call("convert_url_to_markdown", json{{"url", "ftp://example.invalid/x"}});
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.value, "only http/https URLs are supported");
}

// The answer is a bare JSON string, not an object around it. Only the heading text is looked for,
// so the test does not depend on the exact Markdown layout.
TEST(command_router, converting_a_local_document_answers_its_markdown_as_a_string) {
    temp_home home;
    write_text(home.root() / "page.html", "<html><body><h1>Title</h1><p>Some text.</p></body></html>");
    auto a = call("convert_doc_to_markdown", json{{"filePath", (home.root() / "page.html").string()}});
    // Both checks are fatal because `get<std::string>` throws on any other JSON type.
    ASSERT_TRUE(a.ok) << a.value.dump();
    ASSERT_TRUE(a.value.is_string());
    EXPECT_NE(a.value.get<std::string>().find("Title"), std::string::npos);
}

// Three ways to get `config` wrong, with the same wording for each command: a field absent inside
// it, the key itself absent, and a string where an object belongs. The config lacks only `prefix`,
// so that is the field named. The thread check shows that even this decoding happens in the task,
// not during the dispatch.
TEST(command_router, s3_commands_decode_the_whole_config_inside_the_task) {
    json config = {{"endpoint", "http://127.0.0.1:9"}, {"region", "us-east-1"}, {"access_key", "a"},
                   {"secret_key", "s"},                 {"bucket", "b"}};
    for (std::string command : {"s3_sync", "s3_sync_status", "s3_test_connection"}) {
        auto a = call(command, json{{"config", config}});
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.value, "invalid args `config` for command `" + command + "`: missing field `prefix`");
        EXPECT_NE(a.thread, std::this_thread::get_id());
        auto m = call(command, json::object());
        EXPECT_EQ(m.value, "invalid args `config` for command `" + command + "`: command " + command +
                               " missing required key config");
        auto t = call(command, json{{"config", "x"}});
        EXPECT_EQ(t.value, "invalid args `config` for command `" + command +
                               "`: invalid type: string \"x\", expected struct S3Config");
    }
}

// An empty `prefix` counts as present and the unknown member is ignored, so decoding succeeds. The
// call still fails, because the test relies on nothing answering at port 9 of the loopback
// address. `Debug info:` without `invalid args` shows that the error comes from the connection
// attempt.
TEST(command_router, s3_config_with_extra_members_reaches_the_command) {
    json config = {{"endpoint", "http://127.0.0.1:9"}, {"region", "us-east-1"}, {"access_key", "a"},
                   {"secret_key", "s"}, {"bucket", "b"}, {"prefix", ""}, {"extra", true}};
    auto a = call("s3_test_connection", json{{"config", config}});
    EXPECT_FALSE(a.ok);
    ASSERT_TRUE(a.value.is_string());
    EXPECT_EQ(a.value.get<std::string>().find("invalid args"), std::string::npos) << a.value.dump();
    EXPECT_NE(a.value.get<std::string>().find("Debug info:"), std::string::npos) << a.value.dump();
}

}  // namespace

// A page fetch waits without a thread: more silent servers than the runtime has threads leave every
// fetch in flight at once, and a blocking command still gets its turn meanwhile.
TEST(command_router, slow_page_fetches_hold_no_thread) {
    // The handler holds each request for up to a minute, longer than the 20 seconds the test waits
    // for all of them to arrive.
    zt::test::loopback_server silent([](const zt::test::loopback_server::exchange& ex) { ex.wait(std::chrono::minutes(1)); });
    // `hardware_concurrency` may return 0 when the count is unknown, hence the floor of 4. With 0
    // this gives 12 threads and 24 fetches, with 16 cores 24 and 48.
    const int threads = static_cast<int>(std::max(4u, std::thread::hardware_concurrency())) + 8;
    const int slow = 2 * threads;
    std::vector<std::shared_ptr<zt::testing::answer_slot>> fetches;
    for (int i = 0; i < slow; ++i) {
        // The slots are used directly because `call` would wait for each answer before sending the
        // next request.
        auto slot = std::make_shared<zt::testing::answer_slot>();
        zt::lib::command_call c{"convert_url_to_markdown", json{{"url", silent.url("/" + std::to_string(i))}}, false,
                                std::make_shared<zt::recording_app>(), slot->responder()};
        ASSERT_TRUE(zt::lib::command_router(c));
        fetches.push_back(slot);
    }
    // Every request reaches the server while none is answered; before, the rest waited for a free thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (silent.requests() < slow && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Equality also rules out a repeated request, not just a missing one. If the deadline passed
    // first, the shortfall is reported here.
    EXPECT_EQ(silent.requests(), slow);

    zt::testing::temp_home home;
    const auto doc = home.root() / "note.txt";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // conversion reads it.
    std::ofstream(doc) << "quick";
    auto quick = call("convert_doc_to_markdown", json{{"filePath", doc.string()}});
    EXPECT_TRUE(quick.ok) << quick.value.dump();
    // Checked after the conversion, so it is known to have finished while all the fetches were
    // still open.
    for (auto& f : fetches) EXPECT_EQ(f->calls(), 0) << "a silent server's fetch was answered";
}
