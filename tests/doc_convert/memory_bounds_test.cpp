// No document drives a conversion past a few hundred MB: small files that unpack, parse or
// multiply a thousandfold are converted or refused with a text that names the limit, each in a
// child process whose peak memory is measured (and whose address space is capped, so that a
// conversion without bounds fails there instead of taking the machine).

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "doc_convert/doc_convert.hpp"
#include "hostile_documents.hpp"
#include "test_files.hpp"

namespace {

namespace hostile = zt::test::hostile;

// What a conversion may take at its peak, the test process's own memory included.
constexpr long peak_bound_kib = 480 * 1024;
constexpr std::size_t address_cap = std::size_t{3} << 30;

class MemoryBounds : public ::testing::TestWithParam<std::string> {
protected:
    static void SetUpTestSuite() {
        folder_ = std::make_unique<zt::test::temp_folder>();
        for (auto& f : hostile::all_fixtures(folder_->path())) fixtures_.push_back(std::move(f));
    }
    static void TearDownTestSuite() {
        fixtures_.clear();
        folder_.reset();
    }
    static auto fixture(const std::string& file) -> const hostile::fixture& {
        for (const auto& f : fixtures_)
            if (f.path.filename() == file) return f;
        throw std::runtime_error("no fixture " + file);
    }

private:
    static inline std::unique_ptr<zt::test::temp_folder> folder_;
    static inline std::vector<hostile::fixture> fixtures_;
};

TEST_P(MemoryBounds, ConvertsOrNamesTheLimitWithinAFewHundredMegabytes) {
    const auto& f = fixture(GetParam());
    const auto size = std::filesystem::file_size(f.path);
    const auto got = hostile::in_child([&] { return zt::doc_convert::convert_doc_to_markdown(f.path.string()); }, address_cap);
    ASSERT_TRUE(got.finished) << f.name << ": the conversion " << got.death;
    std::cout << fmt::format("{}: {} KB file, peak {:.0f} MB, {}\n", f.name, (size + 1023) / 1024,
                             static_cast<double>(got.peak_kib) / 1024,
                             got.converted ? fmt::format("{} bytes of Markdown", got.markdown_bytes) : got.message);
    if (f.expected_error.empty()) {
        EXPECT_TRUE(got.converted) << f.name << ": " << got.message;
        EXPECT_LT(got.markdown_bytes, 4u << 20) << f.name;
    } else {
        EXPECT_FALSE(got.converted) << f.name;
        EXPECT_EQ(got.message, f.expected_error) << f.name;
    }
    EXPECT_LT(got.peak_kib, peak_bound_kib) << f.name;
}

INSTANTIATE_TEST_SUITE_P(Hostile, MemoryBounds,
                         ::testing::Values("three-large-parts.docx", "dense-parts.docx", "cited-note.docx", "long-link.docx",
                                           "repeated-slide.pptx", "shared-string.xlsx", "huge.html", "reopened.html",
                                           "commas.csv", "zeros.ipynb"),
                         [](const auto& info) {
                             std::string name;
                             for (char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

TEST(MemoryBounds, ANoteCitedOftenIsWrittenOnce) {
    zt::test::temp_folder tmp;
    const auto f = hostile::cited_note(tmp.path());
    const auto md = zt::doc_convert::convert_doc_to_markdown(f.path.string());
    ASSERT_TRUE(md) << md.error().message;
    std::size_t definitions = 0;
    for (std::size_t at = 0; (at = md->find("[^1]: ", at)) != std::string::npos; ++at) ++definitions;
    EXPECT_EQ(definitions, 1u);
    std::size_t citations = 0;
    for (std::size_t at = 0; (at = md->find("Claim[^1]", at)) != std::string::npos; ++at) ++citations;
    EXPECT_EQ(citations, 100'000u);
}

}  // namespace
