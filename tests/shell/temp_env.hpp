/*
 * Points HOME and the XDG variables at a randomly named folder; they change for the whole process,
 * so create one before running code that reads them.
 */
#pragma once
// A private HOME with its XDG folders (and a runtime folder) for one test; removed afterwards.

#include <cstdlib>
#include <filesystem>
#include <random>

#include <fmt/format.h>

struct temp_env {
    std::filesystem::path root;
    temp_env() {
        root = std::filesystem::temp_directory_path() / fmt::format("zt-shell-{:x}", std::random_device{}());
        std::filesystem::create_directories(root / "run");
        // The XDG rules want the runtime folder open to its owner only.
        std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
        ::setenv("HOME", root.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    }
    ~temp_env() {
        // With an error code remove_all reports failure without throwing, which would end the
        // program inside a destructor.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};
