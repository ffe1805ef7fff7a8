#pragma once
// A private home with its XDG folders, so path scopes resolve inside a temporary tree.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

class home_fixture : public ::testing::Test {
protected:
    std::filesystem::path home;
    std::filesystem::path app_data, app_log, documents;

    void SetUp() override {
        std::random_device rd;
        home = std::filesystem::temp_directory_path() / ("zt-access-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(home);
        home = std::filesystem::canonical(home);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (home / ".local/state").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
        app_data = home / ".local/share/com.halvern.zentrove";
        app_log = home / ".local/state/com.halvern.zentrove/logs";
        documents = home / "Documents";
        for (const auto& d : {app_data, app_log, documents}) std::filesystem::create_directories(d);
    }

    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }

    [[nodiscard]] auto p(const std::filesystem::path& base, const std::string& rest) const -> std::string {
        return (base.string() + rest);
    }
};
