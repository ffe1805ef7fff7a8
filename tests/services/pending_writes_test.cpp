// The idle limit of pending writes, on a clock the test moves: the rest of their rules are tested
// through the file service (fs_test.cpp).
#include <gtest/gtest.h>

#include "shell/services/pending_writes.hpp"
#include "tests/common/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using zt::shell::services::pending_writes;
using namespace std::chrono_literals;

const zt::shell::caller page{"main", "main", "zentrove-app://localhost", 1};

TEST(pending_writes, a_write_that_waits_too_long_is_abandoned_with_its_temporary_file) {
    zt::testing::temp_env env;
    fs::create_directories(env.root / "w");
    const auto target = (env.root / "w" / "a.bin").string();
    pending_writes writes(30s);
    const auto t0 = pending_writes::clock::now();

    auto w = writes.open(page, target);
    ASSERT_TRUE(w);
    auto file = zt::staged_file::open(target);
    ASSERT_TRUE(file);
    const auto temporary = (*file)->temporary();
    (*w)->file = std::move(*file);
    // A write with its part under way is never swept, however long the part takes.
    EXPECT_EQ(writes.sweep(t0 + 1h), 1u);
    ASSERT_TRUE(writes.keep(*w, t0));
    const auto handle = (*w)->handle;
    w->reset();

    EXPECT_EQ(writes.sweep(t0 + 30s), 1u);
    EXPECT_TRUE(fs::exists(temporary));
    EXPECT_EQ(writes.sweep(t0 + 31s), 0u);
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_FALSE(fs::exists(target));
    auto late = writes.begin(handle, page, 1);
    ASSERT_FALSE(late);
    EXPECT_NE(late.error().message.find("is not pending"), std::string::npos) << late.error().message;
}

TEST(pending_writes, one_sweeper_at_a_time_until_none_is_left) {
    pending_writes writes(30s);
    EXPECT_TRUE(writes.arm_sweep());
    EXPECT_FALSE(writes.arm_sweep());
    auto w = writes.open(page, "/nowhere/a.bin");
    ASSERT_TRUE(w);
    ASSERT_TRUE(writes.keep(*w, pending_writes::clock::now()));
    EXPECT_EQ(writes.sweep(pending_writes::clock::now()), 1u);
    EXPECT_FALSE(writes.arm_sweep());
    EXPECT_EQ(writes.sweep(pending_writes::clock::now() + 1min), 0u);
    EXPECT_TRUE(writes.arm_sweep());
}

}  // namespace
