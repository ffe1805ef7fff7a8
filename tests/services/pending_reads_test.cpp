// The idle limit of pending reads, on a clock the test moves: the rest of their rules are tested
// through the file service (fs_test.cpp).
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "shell/services/pending_reads.hpp"
#include "tests/common/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using zt::shell::services::pending_reads;
using namespace std::chrono_literals;

const zt::shell::caller page{"main", "main", "zentrove-app://localhost", 1};

TEST(pending_reads, a_read_that_waits_too_long_is_abandoned) {
    zt::testing::temp_env env;
    const auto path = (env.root / "r.bin").string();
    fs::create_directories(env.root);
    std::ofstream(path) << "bytes";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct ::stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    // Counted as three parts, though the file is small: parts are what the test asks for.
    auto file = std::make_shared<zt::shell::open_file>(fd, 3 * zt::shell::services::read_part_bytes);
    pending_reads reads(30s);
    const auto t0 = pending_reads::clock::now();
    auto r = reads.open(page, path, file, st, t0);
    ASSERT_TRUE(r);
    const auto handle = (*r)->handle;
    r->reset();

    // A read with its part under way is never swept, however long the part takes.
    auto first = reads.begin(handle, page, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(reads.sweep(t0 + 1h), 1u);
    reads.done(*first, t0);
    first->reset();

    EXPECT_EQ(reads.sweep(t0 + 30s), 1u);
    EXPECT_EQ(reads.sweep(t0 + 31s), 0u);
    EXPECT_EQ(file.use_count(), 1) << "the abandoned read still holds its file";
    auto late = reads.begin(handle, page, 1);
    ASSERT_FALSE(late);
    EXPECT_NE(late.error().message.find("is not pending"), std::string::npos) << late.error().message;
}

TEST(pending_reads, one_sweeper_at_a_time_until_none_is_left) {
    pending_reads reads(30s);
    EXPECT_TRUE(reads.arm_sweep());
    EXPECT_FALSE(reads.arm_sweep());
    struct ::stat st {};
    auto r = reads.open(page, "/nowhere/r.bin", std::make_shared<zt::shell::open_file>(-1, 1u << 30), st,
                        pending_reads::clock::now());
    ASSERT_TRUE(r);
    EXPECT_EQ(reads.sweep(pending_reads::clock::now()), 1u);
    EXPECT_FALSE(reads.arm_sweep());
    EXPECT_EQ(reads.sweep(pending_reads::clock::now() + 1min), 0u);
    EXPECT_TRUE(reads.arm_sweep());
}

}  // namespace
