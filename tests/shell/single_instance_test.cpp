/*
 * Checks how several launches of the program settle which one is the running instance. A claim
 * tries a lock file: the holder listens on a socket and receives messages through its sink, while
 * a later launch sends its folder and arguments there and reports handed_over. If the holder does
 * not listen in time, the launch goes on standalone. All instances live in this one process, with
 * a fresh runtime folder for each test that makes claims.
 */
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/file.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <cstring>
#include <fstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "shell/single_instance.hpp"
#include "tests/common/temp_home.hpp"

using namespace zt;
using namespace std::chrono_literals;
using outcome = shell::instance_claim::outcome;

namespace {

using zt::testing::temp_env;

/// Collects the messages a first instance receives.
struct inbox {
    std::mutex m;
    std::condition_variable cv;
    std::vector<shell::handover> got;
    // The returned function points at this inbox, so the tests declare the inbox before the claim
    // or server that uses it: locals are destroyed in reverse order. The mutex is needed because
    // messages may arrive on another thread.
    auto sink() {
        return [this](shell::handover h) {
            std::lock_guard l(m);
            got.push_back(std::move(h));
            cv.notify_all();
        };
    }
    auto wait_for(size_t n) -> bool {
        std::unique_lock l(m);
        // The condition is tested before waiting, so messages that came in earlier count too.
        // After 3 seconds without enough of them the result is false.
        return cv.wait_for(l, 3s, [&] { return got.size() >= n; });
    }
};

auto paths_in(const temp_env& env) -> shell::instance_paths {
    return {env.root / "run" / "t.lock", env.root / "run" / "t.sock"};
}

TEST(handover, round_trips_arguments_with_separators_whole) {
    // The bars, the empty argument, the quotes and the non-ASCII letter would each be damaged by a
    // format that joins fields with a separator.
    shell::handover h{"/home/u/dir|x", {"/usr/bin/zentrove", "zentrove://open?a=1|2", "", "naïve \"q\""}};
    auto back = shell::decode_handover(shell::encode_handover(h));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, h);
}

TEST(handover, refuses_malformed_messages) {
    // In order: no text, not an object, a folder that is a number, no arguments, an argument that
    // is a number, and plain text that is not JSON.
    for (const char* text : {"", "[]", "{\"cwd\":1,\"args\":[]}", "{\"cwd\":\"/\"}", "{\"cwd\":\"/\",\"args\":[1]}",
                             "/tmp|zentrove"})
        EXPECT_FALSE(shell::decode_handover(text)) << text;
}

TEST(single_instance, second_claim_hands_over_to_the_first) {
    temp_env env;
    inbox box;
    auto first = shell::claim_instance(paths_in(env), {"/", {"a"}}, box.sink());
    ASSERT_TRUE(first);
    ASSERT_EQ(first->result, outcome::first);

    shell::handover msg{"/work", {"/usr/bin/zentrove", "zentrove://login?token=x|y"}};
    auto start = std::chrono::steady_clock::now();
    // No sink is passed, because this claim is expected to send and never to receive.
    auto second = shell::claim_instance(paths_in(env), msg, nullptr);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->result, outcome::handed_over);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    ASSERT_TRUE(box.wait_for(1));
    EXPECT_EQ(box.got[0], msg);
}

TEST(single_instance, handovers_arrive_one_after_another) {
    temp_env env;
    inbox box;
    auto first = shell::claim_instance(paths_in(env), {"/", {}}, box.sink());
    ASSERT_TRUE(first);
    for (int i = 0; i < 5; ++i) {
        auto c = shell::claim_instance(paths_in(env), {"/", {"exe", std::to_string(i)}}, nullptr);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->result, outcome::handed_over);
    }
    ASSERT_TRUE(box.wait_for(5));
    // got is read without the lock here: all five messages have arrived and no further claim is
    // made.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(box.got[static_cast<size_t>(i)].args[1], std::to_string(i));
}

TEST(single_instance, a_starting_holder_is_retried_until_it_listens) {
    temp_env env;
    auto p = paths_in(env);
    // The "first instance" holds the lock but is not listening yet.
    int fd = ::open(p.lock.c_str(), O_RDWR | O_CREAT, 0600);
    // A flock lock belongs to the opened file, not to the process, so the claim below, which opens
    // the lock file itself, is refused even though it runs in the same process.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    inbox box;
    std::unique_ptr<shell::instance_server> server;
    std::thread late([&] {
        std::this_thread::sleep_for(300ms);
        // Becomes the listener a moment later: same lock descriptor, socket bound now.
        ::unlink(p.socket.c_str());
        int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, p.socket.c_str(), sizeof addr.sun_path - 1);
        ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(::listen(s, 4), 0);
        server = std::make_unique<shell::instance_server>(fd, s, p.socket, box.sink());
    });
    // The wait of 3000 ms leaves ample room for the listener, which appears after about 300 ms.
    // Early attempts find no socket and have to be repeated.
    auto c = shell::claim_instance(p, {"/", {"exe", "zentrove://x"}}, nullptr, 3000ms);
    late.join();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->result, outcome::handed_over);
    ASSERT_TRUE(box.wait_for(1));
    EXPECT_EQ(box.got[0].args[1], "zentrove://x");
}

TEST(single_instance, a_silent_holder_leaves_the_launch_standalone) {
    temp_env env;
    auto p = paths_in(env);
    int fd = ::open(p.lock.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    auto start = std::chrono::steady_clock::now();
    auto c = shell::claim_instance(p, {"/", {"exe"}}, nullptr, 300ms);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->result, outcome::standalone);
    // Nothing ever listens here, so the claim must use up its whole 300 ms before it gives up.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    ::close(fd);
}

TEST(single_instance, a_stale_socket_of_an_ended_instance_is_taken_over) {
    temp_env env;
    auto p = paths_in(env);
    {
        auto first = shell::claim_instance(p, {"/", {}}, nullptr);
        ASSERT_TRUE(first);
        ASSERT_EQ(first->result, outcome::first);
    }  // ended: lock released
    // A socket file left behind by a crash.
    std::ofstream(p.socket) << "";
    inbox box;
    // The lock decides who is first, not the presence of a socket file. The leftover has to be
    // removed before the new instance can bind to that path, and the second claim proves that it
    // listens there.
    auto again = shell::claim_instance(p, {"/", {}}, box.sink());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->result, outcome::first);
    auto second = shell::claim_instance(p, {"/", {"exe", "x"}}, nullptr);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->result, outcome::handed_over);
    EXPECT_TRUE(box.wait_for(1));
}

}  // namespace
