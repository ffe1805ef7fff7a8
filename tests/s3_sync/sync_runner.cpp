// Runs one synchronisation and exits: lets a test stop a run abruptly from outside (SIGKILL).
//   zt_s3_sync_runner ENDPOINT ACCESS_KEY SECRET_KEY BUCKET PREFIX DATA_FOLDER LOG_FOLDER
#include <cstdio>

#include "s3_sync/s3_sync.hpp"

int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr, "usage: %s endpoint access secret bucket prefix data logs\n", argv[0]);
        return 2;
    }
    zt::s3_sync::s3_config config{argv[1], "us-east-1", argv[2], argv[3], argv[4], argv[5]};
    std::filesystem::path data = argv[6], logs = argv[7];
    zt::s3_sync::run_options options;
    options.data_root = [&]() -> zt::result<std::filesystem::path> { return data; };
    options.log_root = [&]() -> zt::result<std::filesystem::path> { return logs; };
    auto r = zt::s3_sync::s3_sync(nullptr, config, options);
    if (!r) std::fprintf(stderr, "%s\n", r.error().message.c_str());
    return r ? 0 : 1;
}
