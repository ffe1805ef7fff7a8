// Every document under data/ converts to the Markdown beside it ("<name>.expected.md").
// ZT_UPDATE_FIXTURES=1 rewrites the expected files instead (review them before committing).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "doc_convert/doc_convert.hpp"

namespace {

namespace fs = std::filesystem;
// Turns each regular file in the data folder into a test case of its own, converts it and compares
// the result byte for byte with its neighbour's text. The list is made when the tests are
// registered, so a new document needs no change here.
constexpr std::string_view expected_suffix = ".expected.md";

auto inputs() -> std::vector<fs::path> {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(ZT_TEST_DATA)) {
        const std::string name = e.path().filename().string();
        // Without the suffix check the expected files would become inputs themselves.
        if (e.is_regular_file() && !name.ends_with(expected_suffix)) out.push_back(e.path());
    }
    // Directory order is unspecified; sorting keeps the test order stable.
    std::sort(out.begin(), out.end());
    return out;
}

auto read(const fs::path& p) -> std::string {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class FixturePairs : public testing::TestWithParam<fs::path> {};

TEST_P(FixturePairs, ConvertsToTheExpectedMarkdown) {
    const fs::path input = GetParam();
    const fs::path expected = input.string() + std::string(expected_suffix);
    const auto result = zt::doc_convert::convert_doc_to_markdown(input.string());
    ASSERT_TRUE(result) << input << ": " << result.error().message;
    if (std::getenv("ZT_UPDATE_FIXTURES") != nullptr) {
        std::ofstream(expected, std::ios::binary) << *result;
        return;
    }
    ASSERT_TRUE(fs::exists(expected)) << "no expected Markdown for " << input;
    EXPECT_EQ(*result, read(expected)) << input;
}

INSTANTIATE_TEST_SUITE_P(Data, FixturePairs, testing::ValuesIn(inputs()), [](const auto& info) {
    std::string name = info.param.filename().string();
    // GoogleTest allows only letters, digits and underscores: "article.html" becomes
    // "article_html". Names that differ only in punctuation would collide.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

}  // namespace
