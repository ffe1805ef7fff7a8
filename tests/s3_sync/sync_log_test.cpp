#include <fstream>

#include <gtest/gtest.h>

#include "peers.hpp"
#include "s3_sync/sync_log.hpp"

using namespace zt::s3_sync;
namespace fs = std::filesystem;

TEST(SyncLog, PrunesToTheNewestTen) {
    zt::test::temp_dir d;
    for (int i = 0; i < 11; ++i) std::ofstream(d.path / fmt::format("s3-sync-20240101-0000{:02}.log", i)) << i;
    std::ofstream(d.path / "s3-sync-notes.log") << "notes";
    std::ofstream(d.path / "S3-sync-20000101-000000.log") << "other case";
    std::ofstream(d.path / "s3-sync-19990101-000000.LOG") << "other case";
    std::ofstream(d.path / "Zentrove.log") << "app";
    fs::create_directory(d.path / "s3-sync-19000101-000000.log");  // counted, cannot be removed as a file
    prune_sync_logs(d.path, "s3-sync-", 10);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(d.path)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected{"S3-sync-20000101-000000.log", "Zentrove.log", "s3-sync-19000101-000000.log",
                                      "s3-sync-19990101-000000.LOG"};
    for (int i = 2; i < 11; ++i) expected.push_back(fmt::format("s3-sync-20240101-0000{:02}.log", i));
    expected.push_back("s3-sync-notes.log");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
}

TEST(SyncLog, WritesTheRunLogAndCreatesTheFolder) {
    zt::test::temp_dir d;
    auto folder = d.path / "state/logs";
    log_root_fn root = [&]() -> zt::result<fs::path> { return folder; };
    auto start = std::chrono::system_clock::now();
    write_sync_log(root, start, {"=== S3 Sync Log ===", "", "total duration: 1ms"});
    auto name = sync_log_name(start);
    EXPECT_TRUE(name.starts_with("s3-sync-"));
    EXPECT_EQ(name.size(), std::string("s3-sync-20240101-000000.log").size());
    std::ifstream in(folder / name, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "=== S3 Sync Log ===\n\ntotal duration: 1ms");

    log_root_fn none = []() -> zt::result<fs::path> { return zt::fail("no state folder"); };
    EXPECT_EQ(sync_log_dir(none).error().message, "Failed to get log dir: no state folder");
    std::ofstream(d.path / "blocked") << "x";
    log_root_fn blocked = [&]() -> zt::result<fs::path> { return d.path / "blocked/logs"; };
    EXPECT_TRUE(sync_log_dir(blocked).error().message.starts_with("Failed to create log dir: "));
}
