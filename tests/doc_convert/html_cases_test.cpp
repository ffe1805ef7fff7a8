// HTML snippets and the Markdown they become: the rules of the page converter case by case.

#include <gtest/gtest.h>

#include <string>

#include "doc_convert/detail/html_to_md.hpp"

namespace {

// One page and the exact Markdown expected for it. The name only labels failure messages, so
// covering another rule takes just one more row.
struct html_case {
    const char* name;
    std::string html;
    // Compared byte for byte, closing newline included: non-empty output here ends in exactly one
    // newline, while the empty page gives an empty string.
    std::string markdown;
};

TEST(HtmlToMarkdown, CaseByCase) {
    // Some expected texts follow from counting. In the nested lists the ordered items sit two
    // columns in, the width of "- ", and the innermost bullet five, adding three for "2. ". The
    // colspan=2 header gets an empty second cell, so that it matches the two-column row under it.
    // Text holding three backticks needs a fence of four. In the titled link the blanks around the
    // address go, while the inner space and parentheses become %20, %28 and %29, since raw ones
    // could end the Markdown target early.
    const html_case cases[] = {
        {"empty page", "", ""},
        {"heading levels", "<h1>One</h1><h4>Four <small>x</small></h4>", "# One\n\n#### Four x\n"},
        {"white space collapses", "<p>  a \n\t b  </p>", "a b\n"},
        {"emphasis keeps blanks outside", "<p>x<b> bold </b>y <i>it</i></p>", "x **bold** y *it*\n"},
        {"blank emphasis vanishes", "<p>a<b> </b>b</p>", "a b\n"},
        {"strike", "<p><del>old</del> new</p>", "~~old~~ new\n"},
        {"link with title and spaces", "<a href=\" /a b(c) \" title=\"t\">go</a>", "[go](/a%20b%28c%29)\n"},
        {"script links keep their text", "<a href=\"JavaScript:void(0)\">menu</a>", "menu\n"},
        {"empty link vanishes", "<p>a<a href=\"/x\"></a>b</p>", "ab\n"},
        {"link around blocks joins the flow", "<a href=\"/x\"><div>one</div><div>two</div></a>", "one\n\ntwo\n"},
        {"markdown characters in text", "<p>*a* _b_ `c` [d] \\e &lt;tag&gt; 1 &lt; 2</p>",
         "\\*a\\* \\_b\\_ \\`c\\` \\[d\\] \\\\e \\<tag> 1 < 2\n"},
        {"block start that reads as syntax", "<p># not a heading</p><p>- not a list</p><p>1. not ordered</p>",
         "\\# not a heading\n\n\\- not a list\n\n1\\. not ordered\n"},
        {"inline code keeps its text", "<p>use <code>a*b  c</code> or <code>x`y</code></p>", "use `a*b c` or ``x`y``\n"},
        {"pre keeps white space and language", "<pre class=\"lang-py\">  a = 1\n\n  b = [2]\n</pre>", "```py\n  a = 1\n\n  b = [2]\n```\n"},
        {"fence outgrows backticks", "<pre>```\ncode\n```</pre>", "````\n```\ncode\n```\n````\n"},
        {"line breaks", "<p>a<br>b<br></p>", "a\\\nb\n"},
        {"nested lists", "<ul><li>a<ol><li>b</li><li>c<ul><li>d</li></ul></li></ol></li><li>e</li></ul>",
         "- a\n  1. b\n  2. c\n     - d\n- e\n"},
        {"list item with two paragraphs", "<ul><li><p>a</p><p>b</p></li></ul>", "- a\n\n  b\n"},
        {"ordered start", "<ol start=\"9\"><li>x</li><li>y</li></ol>", "9. x\n10. y\n"},
        {"item starting with a year", "<ul><li><p>a</p><p>2024. Good year.</p></li></ul>", "- a\n\n  2024\\. Good year.\n"},
        {"table with colspan and pipes", "<table><tr><th colspan=2>a|b</th></tr><tr><td>1</td><td>2<br>3</td></tr></table>",
         "| a\\|b |  |\n| --- | --- |\n| 1 | 2<br>3 |\n"},
        {"table caption", "<table><caption>Totals</caption><tr><td>x</td></tr></table>", "Totals\n\n| x |\n| --- |\n"},
        {"quote", "<blockquote><p>a</p><p>b</p></blockquote>", "> a\n>\n> b\n"},
        {"images", "<img src=\"/i.png\" alt=\"pic [1]\"><img src=\"data:image/png;base64,AA\" alt=\"dot\">", "![pic \\[1\\]](/i.png)dot\n"},
        {"dropped parts", "<head><title>T</title><style>p{}</style></head><body><script>x()</script><noscript>js</noscript>"
                          "<template><p>t</p></template><p>kept</p><svg><text>s</text></svg></body>", "kept\n"},
        {"entities and non-breaking space", "<p>caf&eacute;&nbsp;ok &amp; done</p>", "caf\xC3\xA9\xC2\xA0ok & done\n"},
        {"horizontal rule", "<p>a</p><hr><p>b</p>", "a\n\n---\n\nb\n"},
    };
    for (const auto& c : cases) {
        const auto md = zt::doc_convert::detail::html_to_markdown(c.html);
        // Stops the test at the first page refused, because reading *md needs a value; a mere text
        // mismatch lets the remaining rows run.
        ASSERT_TRUE(md) << c.name << ": " << md.error().message;
        EXPECT_EQ(*md, c.markdown) << c.name;
    }
}

TEST(HtmlToMarkdown, RefusesBytesThatAreNotUtf8) {
    // Four ways to be malformed: a byte UTF-8 never uses, an overlong form of "/", the encoded
    // surrogate U+D800, and a three-byte sequence cut short by "<".
    for (const std::string bad : {"\xFF", "<p>\xC0\xAF</p>", "<p>\xED\xA0\x80</p>", "<p>\xE2\x82</p>"}) {
        const auto md = zt::doc_convert::detail::html_to_markdown(bad);
        ASSERT_FALSE(md);
        EXPECT_EQ(md.error().message, "invalid UTF-8 content");
    }
}

}  // namespace
