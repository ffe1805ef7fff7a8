// Synchronisation of a data folder (1,000 small maps and a few large images) with a bucket behind the
// verifying front on loopback: first sync and unchanged rerun, next to `rclone sync` of the same folder
// in the same run. Prints times and the ratio against rclone.
//
//   zt_s3_sync_bench [maps=1000] [images=8] [image_mib=4]
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>

#include <fmt/format.h>

#include "common/log.hpp"
#include "peers.hpp"
#include "s3_sync/s3_sync.hpp"

namespace fs = std::filesystem;
using zt::test::child;

namespace {

auto now_ms() -> double {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

auto rclone_sync(const zt::test::s3_front& f, const fs::path& src, const std::string& dest) -> double {
    auto start = now_ms();
    child c({"rclone", "--config", "/dev/null", "sync", src.string(), "front:" + f.bucket() + "/" + dest},
            {{"RCLONE_CONFIG_FRONT_TYPE", "s3"}, {"RCLONE_CONFIG_FRONT_PROVIDER", "Other"},
             {"RCLONE_CONFIG_FRONT_ACCESS_KEY_ID", zt::test::access_key}, {"RCLONE_CONFIG_FRONT_SECRET_ACCESS_KEY", zt::test::secret_key},
             {"RCLONE_CONFIG_FRONT_ENDPOINT", f.endpoint()}, {"RCLONE_CONFIG_FRONT_REGION", "us-east-1"},
             {"RCLONE_CONFIG_FRONT_FORCE_PATH_STYLE", "true"}});
    auto [rc, out] = c.finish();
    if (rc != 0) std::fprintf(stderr, "rclone failed (%d): %s\n", rc, out.c_str());
    return now_ms() - start;
}

}  // namespace

int main(int argc, char** argv) {
    int maps = argc > 1 ? std::atoi(argv[1]) : 1000;
    int images = argc > 2 ? std::atoi(argv[2]) : 8;
    int image_mib = argc > 3 ? std::atoi(argv[3]) : 4;
    zt::log::init({.folder = fs::temp_directory_path() / "zt-s3-bench-log", .max_level = zt::log::level::error, .to_stdout = false});

    zt::test::temp_dir data, logs;
    std::mt19937 rng(7);
    for (int i = 0; i < maps; ++i) {
        fs::create_directories(data.path / "maps");
        std::ofstream(data.path / "maps" / fmt::format("{}-{:08x}.json", 1700000000000 + i, rng())) << std::string(1500 + rng() % 2000, 'm');
    }
    std::string big(static_cast<std::size_t>(image_mib) << 20, '\0');
    for (auto& c : big) c = static_cast<char>(rng());
    for (int i = 0; i < images; ++i) {
        fs::create_directories(data.path / "images" / fmt::format("map{}", i));
        std::ofstream(data.path / "images" / fmt::format("map{}", i) / "photo.png", std::ios::binary) << big;
    }

    zt::test::s3_front front;
    zt::s3_sync::s3_config config{front.endpoint(), "us-east-1", zt::test::access_key, zt::test::secret_key, front.bucket(), "ours"};
    zt::s3_sync::run_options options;
    options.data_root = [&]() -> zt::result<fs::path> { return data.path; };
    options.log_root = [&]() -> zt::result<fs::path> { return logs.path; };

    auto timed = [&] {
        auto start = now_ms();
        auto r = zt::s3_sync::s3_sync(nullptr, config, options);
        auto ms = now_ms() - start;
        if (!r) std::fprintf(stderr, "sync failed: %s\n", r.error().message.c_str());
        else if (!r->errors.empty()) std::fprintf(stderr, "sync had %zu errors, first: %s\n", r->errors.size(), r->errors[0].c_str());
        return std::make_pair(ms, r ? r->uploaded.size() : 0);
    };
    // Requests the front served for one step, by kind: shows where the time of a sync goes, since the
    // front answers each request in about the same time whoever sends it.
    auto counted = [&](auto&& step) {
        auto before = front.stats();
        auto ms = step();
        auto after = front.stats();
        std::string counts;
        for (const char* k : {"LIST", "PUT", "HEAD", "GET", "DELETE"})
            counts += fmt::format(" {}={}", k, after.value(k, 0) - before.value(k, 0));
        return std::make_pair(ms, counts);
    };
    std::pair<double, std::size_t> first_run, rerun_run;
    [[maybe_unused]] auto [first_ms, first_req] = counted([&] { first_run = timed(); return first_run.first; });
    [[maybe_unused]] auto [rerun_ms, rerun_req] = counted([&] { rerun_run = timed(); return rerun_run.first; });
    auto [first, uploaded] = first_run;
    auto [rerun, again] = rerun_run;

    // rclone reads the same folders ("maps" and "images") into its own prefix.
    auto [rc_first, rc_first_req] = counted([&] { return rclone_sync(front, data.path, "rclone"); });
    auto [rc_rerun, rc_rerun_req] = counted([&] { return rclone_sync(front, data.path, "rclone"); });

    std::printf("data: %d maps, %d images of %d MiB\n", maps, images, image_mib);
    std::printf("first sync : zentrove %8.0f ms (%zu uploads)   rclone sync %8.0f ms   ratio %.2f\n", first, uploaded, rc_first, first / rc_first);
    std::printf("rerun      : zentrove %8.0f ms (%zu uploads)   rclone sync %8.0f ms   ratio %.2f\n", rerun, again, rc_rerun, rerun / rc_rerun);
    std::printf("requests   : first zentrove%s | rclone%s\n", first_req.c_str(), rc_first_req.c_str());
    std::printf("             rerun zentrove%s | rclone%s\n", rerun_req.c_str(), rc_rerun_req.c_str());
    return 0;
}
