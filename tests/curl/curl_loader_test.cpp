// libcurl is loaded at its first use, and its calls reach it with their arguments as given.

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "common/curl_handle.hpp"
#include "tests/common/temp_home.hpp"

namespace {

auto mapped(const std::string& name) -> bool {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(name) != std::string::npos) return true;
    return false;
}

auto collect(char* data, size_t size, size_t count, void* into) -> size_t {
    static_cast<std::string*>(into)->append(data, size * count);
    return size * count;
}

}  // namespace

TEST(CurlLoader, LoadsLibcurlAtTheFirstCallAndPassesEveryKindOfArgument) {
    // Nothing in this test has called libcurl yet: the process starts without it.
    EXPECT_FALSE(mapped("/libcurl"));
    zt::curl::global_init();
    EXPECT_TRUE(mapped("/libcurl"));

    zt::testing::temp_home home;
    const auto file = home.root() / "body.txt";
    std::ofstream(file) << "0123456789";
    zt::curl::easy_ptr c(curl_easy_init());
    ASSERT_TRUE(c);
    std::string body;
    const std::string url = "file://" + file.string();
    // A pointer, a function, a long and a 64-bit offset (the transfer starts at byte 3).
    ASSERT_EQ(curl_easy_setopt(c.get(), CURLOPT_URL, url.c_str()), CURLE_OK);
    ASSERT_EQ(curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, collect), CURLE_OK);
    ASSERT_EQ(curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, &body), CURLE_OK);
    ASSERT_EQ(curl_easy_setopt(c.get(), CURLOPT_NOSIGNAL, 1L), CURLE_OK);
    ASSERT_EQ(curl_easy_setopt(c.get(), CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(3)), CURLE_OK);
    ASSERT_EQ(curl_easy_perform(c.get()), CURLE_OK);
    EXPECT_EQ(body, "3456789");
    curl_off_t got = 0;
    ASSERT_EQ(curl_easy_getinfo(c.get(), CURLINFO_SIZE_DOWNLOAD_T, &got), CURLE_OK);
    EXPECT_EQ(got, 7);
    EXPECT_STREQ(curl_easy_strerror(CURLE_OK), "No error");
}
