// The sparse-page test: word count first, then the UTF-8 prefix, the page size and the markers.

#include <gtest/gtest.h>

#include <string>

#include "doc_convert/doc_convert.hpp"

namespace {

using zt::doc_convert::is_sparse_page;

// Gives "w0", "w1" and so on with the separator between words and none at the ends, so n words
// hold n - 1 separators and 0 gives an empty string.
auto words(int n, std::string_view separator = " ") -> std::string {
    std::string out;
    for (int i = 0; i < n; ++i) {
        if (i) out += separator;
        out += "w" + std::to_string(i);
    }
    return out;
}

// HTML of exactly `size` bytes around `inner`.
auto page(std::size_t size, std::string_view inner = "") -> std::string {
    // The tags take 26 bytes, so size must be at least 26 plus the length of inner; a smaller size
    // would cut inner short.
    std::string out = "<html><body>" + std::string(inner);
    const std::string tail = "</body></html>";
    out.resize(size - tail.size(), ' ');
    return out + tail;
}

struct sparse_case {
    const char* name;
    std::string html;
    std::string markdown;
    bool sparse;
};

TEST(SparsePage, FollowsTheRulesInOrder) {
    const std::string nbsp = "\xC2\xA0", ideographic = "\xE3\x80\x80";
    std::string cut = page(600'000);
    // The first byte lands on index 524,287, the last one inside the 524,288-byte prefix, and the
    // second falls outside. The prefix then ends in half a character, and the page is expected not
    // to be sparse.
    cut.replace(524'287, 2, "\xC3\xA9");  // a two-byte character across the 512 KiB cut
    std::string no_cut = page(600'000);
    // Both bytes now fit in the prefix, so the size rule applies and the few words make the page
    // sparse.
    no_cut.replace(524'286, 2, "\xC3\xA9");  // the same character just before the cut
    // The rows pin each limit from both sides: 99 words can be sparse and 100 cannot, even with a
    // marker; without a marker, 10,000 bytes is still small and 10,001 is not.
    const sparse_case cases[] = {
        {"marker on a small page", page(5'000, R"(<div ID="Root"></div>)"), words(20), true},
        {"no marker on a small page", page(5'000, "<div id=\"main\"></div>"), words(20), false},
        {"each marker: app", page(3'000, R"(<div id="app">)"), "", true},
        {"each marker: next data", page(3'000, "<script id=\"__NEXT_DATA__\">"), "", true},
        {"each marker: react root", page(3'000, "<div data-reactroot>"), "", true},
        {"each marker: angular", page(3'000, "<app ng-version=\"17\">"), "", true},
        {"each marker: scripting notice", page(3'000, "Please Enable JavaScript to continue"), "", true},
        {"marker needs its quotes", page(3'000, "<div id=root>"), "", false},
        {"99 words on a large page", page(50'000), words(99), true},
        {"100 words on a large page", page(50'000), words(100), false},
        {"100 words with a marker", page(3'000, R"(id="root")"), words(100), false},
        {"non-breaking spaces separate words", page(50'000), words(100, nbsp), false},
        {"ideographic spaces separate words", page(50'000), words(100, ideographic), false},
        {"exactly 10,000 bytes, no marker", page(10'000), "", false},
        {"10,001 bytes, no marker", page(10'001), "", true},
        {"prefix cut inside a character", cut, "few words", false},
        {"prefix cut between characters", no_cut, "few words", true},
        {"invalid bytes early", page(20'000, "\xFF"), "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_sparse_page(c.html, c.markdown), c.sparse) << c.name;
}

// The page is small and has no words, so a marker match alone could make it sparse. The literal is
// split after \xB0 because the "d" would otherwise be read as another hex digit.
TEST(SparsePage, DottedCapitalIDoesNotCompleteAMarker) {
    // Its full lower case is "i" plus a combining dot, which breaks the marker apart.
    EXPECT_FALSE(is_sparse_page(page(2'000, "<div \xC4\xB0" "d=\"root\">"), ""));
}

}  // namespace
