// No document drives a conversion past a few hundred MB: small files that unpack, parse or
// multiply a thousandfold are converted or refused with a text that names the limit, each in a
// child process whose peak memory is measured (and whose address space is capped, so that a
// conversion without bounds fails there instead of taking the machine).

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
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

struct hostile_case {
    const char* name;
    hostile::fixture (*make)(const std::filesystem::path&);
};

void PrintTo(const hostile_case& c, std::ostream* os) { *os << c.name; }

class MemoryBounds : public ::testing::TestWithParam<hostile_case> {};

TEST_P(MemoryBounds, ConvertsOrNamesTheLimitWithinAFewHundredMegabytes) {
    zt::test::temp_folder tmp;
    const auto f = GetParam().make(tmp.path());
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
                         ::testing::Values(hostile_case{"three_large_parts", hostile::three_large_parts},
                                           hostile_case{"dense_parts", hostile::dense_parts},
                                           hostile_case{"cited_note", hostile::cited_note},
                                           hostile_case{"long_link", hostile::long_link},
                                           hostile_case{"repeated_slide", hostile::repeated_slide},
                                           hostile_case{"shared_string_cells", hostile::shared_string_cells},
                                           hostile_case{"huge_page", hostile::huge_page},
                                           hostile_case{"reopened_formatting", hostile::reopened_formatting},
                                           hostile_case{"comma_line", hostile::comma_line},
                                           hostile_case{"zero_notebook", hostile::zero_notebook}),
                         [](const auto& info) { return std::string(info.param.name); });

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
