#pragma once
// A private HOME and XDG data folder for one test; the folders are resolved at every call.

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include <fmt/format.h>

struct temp_home {
    std::filesystem::path root;
    temp_home() {
        root = std::filesystem::temp_directory_path() / fmt::format("zt-test-{:x}", std::random_device{}());
        std::filesystem::create_directories(root);
        ::setenv("HOME", root.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    }
    ~temp_home() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    [[nodiscard]] auto app_data() const { return root / "data" / "com.halvern.zentrove"; }
};
