// Hand-built packages for the details a word processor rarely writes the same way twice:
// toggles, character styles, relationship links, fields, merged cells and every cell type.

#include <gtest/gtest.h>

#include <string>

#include "doc_convert/converter.hpp"
#include "test_files.hpp"

namespace {

using zt::test::make_zip;

// Both prefixes are declared because the Word fragments below use w: and r: without declaring
// them. It goes into the root tag of document, styles, numbering and endnotes parts alike.
const std::string ns = R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
// Leaves the Relationships element open: whoever uses it appends the Relationship entries and then
// the closing tag.
const std::string rels_head = R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";

// Folds success and failure into one string, so a test compares a single value and a failed
// conversion shows its message in the mismatch. The kind passed is "docx" even for the workbook
// and slide packages below, whose expected output is still sheets and slides, so those tests also
// rely on the package's contents deciding how it is read.
auto convert(const std::string& bytes) -> std::string {
    const auto md = zt::doc_convert::convert_bytes(bytes, "docx", {});
    return md ? *md : "ERROR: " + md.error().message;
}

// Builds a Word package from a raw XML body. The caller's parts come first and the three fixed
// ones are appended, so a caller's entry with one of those three names would be replaced, because
// make_zip overwrites duplicates. There is no root relationship part, so the body has to be found
// at its usual path.
auto word(const std::string& body, const std::string& styles = "", const std::string& extra_rels = "",
          std::vector<std::pair<std::string, std::string>> parts = {}) -> std::string {
    parts.emplace_back("word/document.xml", "<w:document " + ns + "><w:body>" + body + "</w:body></w:document>");
    parts.emplace_back("word/styles.xml", "<w:styles " + ns + ">" + styles + "</w:styles>");
    // Targets are relative to the folder of the document part, so styles.xml means
    // word/styles.xml. Entries in extra_rels must be complete elements and use an Id other than
    // rSt.
    parts.emplace_back("word/_rels/document.xml.rels",
                       rels_head + R"(<Relationship Id="rSt" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)" +
                           extra_rels + "</Relationships>");
    return make_zip(parts);
}

// The properties element is left out when ppr is empty and otherwise precedes the content, as
// WordprocessingML requires. Both arguments are raw XML and are not escaped.
auto p(const std::string& inner, const std::string& ppr = "") -> std::string {
    return "<w:p>" + (ppr.empty() ? "" : "<w:pPr>" + ppr + "</w:pPr>") + inner + "</w:p>";
}
// The text is inserted unescaped, so markup characters must arrive as entities. Without
// xml:space="preserve" an XML consumer may drop outer blanks, and a run such as " bold" would lose
// the space that separates it from the run before.
auto r(const std::string& text, const std::string& rpr = "") -> std::string {
    return "<w:r>" + (rpr.empty() ? "" : "<w:rPr>" + rpr + "</w:rPr>") + "<w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}

// One row of the table: name labels a failure, package holds the finished zip bytes, and markdown
// is the exact output, final newline included.
struct office_case {
    const char* name;
    std::string package;
    std::string markdown;
};

TEST(OfficeDetails, WordCases) {
    // Mine has no heading name of its own and can get level 2 only by following basedOn to H2.
    // Loop is based on itself, so following the chain must stop on a style already seen. Strong
    // carries bold in a character style, which a run picks up through rStyle.
    const std::string heading_styles =
        R"(<w:style w:type="paragraph" w:styleId="H2"><w:name w:val="Heading 2"/></w:style>)"
        R"(<w:style w:type="paragraph" w:styleId="Mine"><w:name w:val="My heading"/><w:basedOn w:val="H2"/></w:style>)"
        R"(<w:style w:type="paragraph" w:styleId="Loop"><w:name w:val="loop"/><w:basedOn w:val="Loop"/></w:style>)"
        R"(<w:style w:type="character" w:styleId="Strong"><w:name w:val="Strong"/><w:rPr><w:b/></w:rPr></w:style>)";
    // A bare w:b means on, while the values 0 and false switch a toggle off. The blank in a link
    // target becomes %20, and the loose " and " between the two hyperlinks sits outside a run, so
    // it is not text. In a field, what lies between begin and separate is dropped and the result
    // "7" stays. A tab turns into a space, a line break into a backslash and newline, and the
    // closing page break leaves nothing. A gridSpan of 2 yields one extra empty cell, and a vMerge
    // without restart blanks its cell, dropping "hidden".
    const office_case cases[] = {
        {"toggle switched off", word(p(r("plain", "<w:b w:val=\"0\"/><w:i w:val=\"false\"/>") + r(" bold", "<w:b/>"))), "plain **bold**\n"},
        {"character style", word(p(r("strong", "<w:rStyle w:val=\"Strong\"/>")), heading_styles), "**strong**\n"},
        {"heading through basedOn", word(p(r("Inherited"), "<w:pStyle w:val=\"Mine\"/>"), heading_styles), "## Inherited\n"},
        {"style cycle ends", word(p(r("Loop"), "<w:pStyle w:val=\"Loop\"/>"), heading_styles), "Loop\n"},
        {"relationship link and anchor",
         word(p("<w:hyperlink r:id=\"rL\">" + r("site") + "</w:hyperlink> and <w:hyperlink w:anchor=\"top\">" + r("up") + "</w:hyperlink>"), "",
              R"(<Relationship Id="rL" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target="https://example.com/a b" TargetMode="External"/>)"),
         "[site](https://example.com/a%20b)[up](#top)\n"},
        {"simple field link", word(p("<w:fldSimple w:instr=\" HYPERLINK &quot;https://x.test/&quot; \">" + r("x") + "</w:fldSimple>")), "[x](https://x.test/)\n"},
        {"other fields show their result only",
         word(p("<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>PAGE</w:instrText></w:r><w:r><w:t>ignored code</w:t></w:r>"
                "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" + r("7") + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>" + r(" pages"))),
         "7 pages\n"},
        {"deleted text, tabs and breaks",
         word(p(r("a") + "<w:del><w:r><w:delText>gone</w:delText></w:r></w:del><w:ins>" + r("b") + "</w:ins><w:r><w:tab/><w:t>c</w:t><w:br/><w:t>d</w:t><w:br w:type=\"page\"/></w:r>")),
         "ab c\\\nd\n"},
        {"merged cells",
         word("<w:tbl><w:tr><w:tc><w:tcPr><w:gridSpan w:val=\"2\"/></w:tcPr>" + p(r("wide")) + "</w:tc></w:tr>"
              "<w:tr><w:tc><w:tcPr><w:vMerge w:val=\"restart\"/></w:tcPr>" + p(r("tall")) + "</w:tc><w:tc>" + p(r("x")) + "</w:tc></w:tr>"
              "<w:tr><w:tc><w:tcPr><w:vMerge/></w:tcPr>" + p(r("hidden")) + "</w:tc><w:tc>" + p(r("y | z")) + "</w:tc></w:tr></w:tbl>"),
         "| wide |  |\n| --- | --- |\n| tall | x |\n|  | y \\| z |\n"},
        {"empty paragraphs vanish", word(p("") + p(r("  ")) + p(r("text"))), "text\n"},
        {"text boxes follow their paragraph once",
         word(p(r("Intro") + "<w:r><mc:AlternateContent xmlns:mc=\"mc\"><mc:Choice><w:drawing><wp:anchor xmlns:wp=\"wp\"><a:graphic xmlns:a=\"a\"><a:graphicData>"
                "<wps:wsp xmlns:wps=\"wps\"><wps:txbx><w:txbxContent>" + p(r("Boxed", "<w:b/>")) + "</w:txbxContent></wps:txbx></wps:wsp>"
                "</a:graphicData></a:graphic></wp:anchor></w:drawing></mc:Choice><mc:Fallback><w:pict><v:textbox xmlns:v=\"v\"><w:txbxContent>" +
                p(r("Boxed", "<w:b/>")) + "</w:txbxContent></v:textbox></w:pict></mc:Fallback></mc:AlternateContent></w:r>") + p(r("After"))),
         "Intro\n\n**Boxed**\n\nAfter\n"},
        {"endnotes",
         word(p(r("claim") + "<w:r><w:endnoteReference w:id=\"4\"/></w:r>"), "",
              R"(<Relationship Id="rE" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/endnotes" Target="endnotes.xml"/>)",
              {{"word/endnotes.xml", "<w:endnotes " + ns + "><w:endnote w:type=\"separator\" w:id=\"0\">" + p(r("---")) +
                                         "</w:endnote><w:endnote w:id=\"4\">" + p(r("Source.")) + "</w:endnote></w:endnotes>"}}),
         "claim[^e4]\n\n[^e4]: Source.\n"},
    };
    // EXPECT_EQ lets the remaining rows run after a mismatch, and the row's name tells which one
    // failed.
    for (const auto& c : cases) EXPECT_EQ(convert(c.package), c.markdown) << c.name;
}

// Checks that list markers come from the numbering part: the kind and start from the level
// definition, the running number from the numbering instance, and the indent from the level.
TEST(OfficeDetails, WordListsFromNumbering) {
    // Both instances share abstract list 0, whose level 0 is decimal from 1 and whose level 1 is a
    // bullet. Instance 2 overrides the start of level 0 with 5, which must not disturb the count
    // of instance 1.
    const std::string numbering =
        "<w:numbering " + ns + ">"
        R"(<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/></w:lvl><w:lvl w:ilvl="1"><w:numFmt w:val="bullet"/></w:lvl></w:abstractNum>)"
        R"(<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>)"
        R"(<w:num w:numId="2"><w:abstractNumId w:val="0"/><w:lvlOverride w:ilvl="0"><w:startOverride w:val="5"/></w:lvlOverride></w:num>)"
        "</w:numbering>";
    // Makes a list paragraph: num picks the numbering instance and level the nesting depth,
    // counted from 0.
    auto item = [](const std::string& text, int num, int level) {
        return p(r(text), "<w:numPr><w:ilvl w:val=\"" + std::to_string(level) + "\"/><w:numId w:val=\"" + std::to_string(num) + "\"/></w:numPr>");
    };
    // Instance 1 counts one, two and three as 1, 2 and 3: neither the sub item nor the plain
    // "break" paragraph resets it. Instance 2 starts at its override, 5. Level 42 has no
    // definition and is expected as a bullet one step below "five", not 42 steps in. A numId of 0
    // means no list, so the last paragraph is plain text.
    const std::string body = item("one", 1, 0) + item("sub", 1, 1) + item("two", 1, 0) + p(r("break")) + item("three", 1, 0) +
                             item("five", 2, 0) + item("deep", 2, 42) + p(r("not a list"), "<w:numPr><w:numId w:val=\"0\"/></w:numPr>");
    // The numbering part needs both halves: the relationship that names it and the entry itself,
    // since word() supplies neither.
    const std::string pkg = word(body, "",
                                 R"(<Relationship Id="rN" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering" Target="numbering.xml"/>)",
                                 {{"word/numbering.xml", numbering}});
    // Nested bullets are indented by three columns, the width of "1. ", which Markdown needs to
    // see them as children of the numbered item.
    EXPECT_EQ(convert(pkg), "1. one\n   - sub\n2. two\n\nbreak\n\n3. three\n5. five\n   - deep\n\nnot a list\n");
}

// Puts the cell types side by side in one sheet and adds an empty sheet, which must still give its
// heading.
TEST(OfficeDetails, SheetCellTypes) {
    // With date1904 false, day numbers count in the 1900 system. The sheet name holds an entity,
    // so the heading shows whether it was decoded to "&".
    const std::string book = R"(<workbook xmlns:r="r"><workbookPr date1904="false"/><sheets><sheet name="Types &amp; values" r:id="s1"/><sheet name="Empty" r:id="s2"/></sheets></workbook>)";
    // The two sheet targets use both legal forms: worksheets/one.xml is relative to xl/, while the
    // leading slash of the other counts from the package root.
    const std::string rels = rels_head + R"(<Relationship Id="s1" Type="x/worksheet" Target="worksheets/one.xml"/><Relationship Id="s2" Type="x/worksheet" Target="/xl/worksheets/two.xml"/>)"
                             R"(<Relationship Id="ss" Type="x/sharedStrings" Target="sharedStrings.xml"/><Relationship Id="st" Type="x/styles" Target="styles.xml"/></Relationships>)";
    // A cell of type s holds an index into this list. Entry 2 is split in two rich runs that must
    // join to "rich text", and the phonetic text in rPh must stay out.
    const std::string strings = R"(<sst><si><t>kind</t></si><si><t>value</t></si><si><r><t>rich </t></r><r><t>text</t></r><rPh><t>ignored</t></rPh></si></sst>)";
    // A cell's s attribute indexes cellXfs, not the format ids: s="1" leads to built-in date
    // format 14, s="2" to time format 20, s="3" to 200 and s="4" to 201. In format 200 the letters
    // of "day" are quoted literals, so they must not make the number a date.
    const std::string styles = R"(<styleSheet><numFmts><numFmt numFmtId="200" formatCode="&quot;day&quot; 0"/><numFmt numFmtId="201" formatCode="d/m/yyyy h:mm"/></numFmts>)"
                               R"(<cellXfs><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="20"/><xf numFmtId="200"/><xf numFmtId="201"/></cellXfs></styleSheet>)";
    // The used cells span columns B to D, so the table has three columns and no empty one for A.
    // D9 alone widens it to D. Rows 7 and 8 are absent and give no table rows. B9 asks for shared
    // string 99 of three, which must come out as an empty cell. The value of D9 is not a number
    // and is kept as escaped text.
    const std::string sheet =
        R"(<worksheet><sheetData>)"
        R"(<row r="1"><c r="B1" t="s"><v>0</v></c><c r="C1" t="s"><v>1</v></c></row>)"
        R"(<row r="2"><c r="B2" t="inlineStr"><is><t>boolean</t></is></c><c r="C2" t="b"><v>1</v></c></row>)"
        R"(<row r="3"><c r="B3" t="str"><v>formula text</v></c><c r="C3" t="e"><v>#DIV/0!</v></c></row>)"
        R"(<row r="4"><c r="B4" t="s"><v>2</v></c><c r="C4" s="1"><v>45366</v></c></row>)"
        R"(<row r="5"><c r="B5"><v>3.5</v></c><c r="C5" s="2"><v>0.75</v></c></row>)"
        R"(<row r="6"><c r="B6" s="3"><v>12</v></c><c r="C6" s="4"><v>61.5</v></c></row>)"
        R"(<row r="9"><c r="B9" t="s"><v>99</v></c><c r="D9"><v>a|b*c</v></c></row>)"
        R"(</sheetData></worksheet>)";
    const std::string pkg = make_zip({{"xl/workbook.xml", book},
                                      {"xl/_rels/workbook.xml.rels", rels},
                                      {"xl/sharedStrings.xml", strings},
                                      {"xl/styles.xml", styles},
                                      {"xl/worksheets/one.xml", sheet},
                                      {"xl/worksheets/two.xml", "<worksheet><sheetData/></worksheet>"}});
    // Day 45366 is 2024-03-15, and 0.75 of a day is 18:00:00. Day 61.5 gives 1 March 1900 at noon,
    // because the 1900 system counts a 29 February 1900 as day 60. The 12 stays a plain number, as
    // its format holds no date letters outside the quotes.
    EXPECT_EQ(convert(pkg),
              "## Types & values\n\n"
              "| kind | value |  |\n| --- | --- | --- |\n"
              "| boolean | TRUE |  |\n"
              "| formula text | #DIV/0! |  |\n"
              "| rich text | 2024-03-15 |  |\n"
              "| 3.5 | 18:00:00 |  |\n"
              "| 12 | 1900-03-01 12:00:00 |  |\n"
              "|  |  | a\\|b\\*c |\n\n"
              "## Empty\n");
}

}  // namespace

namespace {

// Declares the p, a and r prefixes that the shape and paragraph fragments rely on, so those cannot
// stand outside a slide.
auto slide(const std::string& shapes) -> std::string {
    return R"(<p:sld xmlns:p="p" xmlns:a="a" xmlns:r="r"><p:cSld><p:spTree>)" + shapes + "</p:spTree></p:cSld></p:sld>";
}
// ph is a whole placeholder element or empty. Empty makes an ordinary shape, whose paragraphs are
// expected without bullets unless they ask for one.
auto shape(const std::string& ph, const std::string& paragraphs) -> std::string {
    return "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"s\"/><p:cNvSpPr/><p:nvPr>" + ph + "</p:nvPr></p:nvSpPr><p:txBody>" + paragraphs +
           "</p:txBody></p:sp>";
}
// The two optional arguments differ in form: ppr is a complete a:pPr element, while rpr is just
// the attribute text placed inside the a:rPr tag.
auto para(const std::string& text, const std::string& ppr = "", const std::string& rpr = "") -> std::string {
    return "<a:p>" + (ppr.empty() ? "" : ppr) + "<a:r><a:rPr " + rpr + "/><a:t>" + text + "</a:t></a:r></a:p>";
}

TEST(OfficeDetails, SlidesInPresentationOrder) {
    // The list names b before a although b has the higher id, and b's file is slide2.xml. Order
    // must therefore come from the position in this list, neither from the ids nor from the file
    // names.
    const std::string presentation =
        R"(<p:presentation xmlns:p="p" xmlns:r="r"><p:sldIdLst><p:sldId id="257" r:id="b"/><p:sldId id="256" r:id="a"/></p:sldIdLst></p:presentation>)";
    const std::string rels = rels_head + R"(<Relationship Id="a" Type="x/slide" Target="slides/slide1.xml"/><Relationship Id="b" Type="x/slide" Target="slides/slide2.xml"/></Relationships>)";
    // A centred title counts as the slide's title, a subtitle is plain text without a bullet, and
    // the slide number shape is left out. The entities decode to "<b>A", whose "<" must then be
    // escaped again for Markdown.
    const std::string first = slide(
        shape("<p:ph type=\"ctrTitle\"/>", para("Kick-off")) + shape("<p:ph type=\"subTitle\" idx=\"1\"/>", para("Team &lt;b&gt;A")) +
        shape("<p:ph type=\"sldNum\"/>", para("2")));
    // The placeholder with just an idx is body text: bulleted by default, indented by lvl, and
    // plain where buNone says so. The grouped shape is no placeholder, so buChar is what makes
    // "Grouped" a bullet while "Loose" stays a bold paragraph. In the table, the hMerge cell is
    // covered by the span before it and must come out blank, without "hidden".
    const std::string second = slide(
        shape("<p:ph type=\"title\"/>", para("Plan")) +
        shape("<p:ph idx=\"1\"/>", para("Scope") + para("Details", "<a:pPr lvl=\"1\"/>") + para("No bullet", "<a:pPr><a:buNone/></a:pPr>")) +
        "<p:grpSp>" + shape("", para("Grouped", "<a:pPr><a:buChar char=\"*\"/></a:pPr>") + para("Loose", "", "b=\"1\"") +
                            "<a:p><a:r><a:rPr><a:hlinkClick r:id=\"h\"/></a:rPr><a:t>docs</a:t></a:r></a:p>") +
        "</p:grpSp>"
        "<p:graphicFrame><a:graphic><a:graphicData><a:tbl><a:tr><a:tc gridSpan=\"2\"><a:txBody>" + para("Both") +
        "</a:txBody></a:tc><a:tc hMerge=\"1\"><a:txBody>" + para("hidden") + "</a:txBody></a:tc></a:tr><a:tr><a:tc><a:txBody>" + para("1") +
        "</a:txBody></a:tc><a:tc><a:txBody>" + para("2") + "</a:txBody></a:tc></a:tr></a:tbl></a:graphicData></a:graphic></p:graphicFrame>");
    // The link id h is resolved in the relationships of the slide that uses it, not in those of
    // the presentation. The other slide has no such part and must convert without one.
    const std::string slide2_rels = rels_head + R"(<Relationship Id="h" Type="x/hyperlink" Target="https://example.com/docs" TargetMode="External"/></Relationships>)";
    const std::string pkg = make_zip({{"ppt/presentation.xml", presentation},
                                      {"ppt/_rels/presentation.xml.rels", rels},
                                      {"ppt/slides/slide1.xml", first},
                                      {"ppt/slides/slide2.xml", second},
                                      {"ppt/slides/_rels/slide2.xml.rels", slide2_rels}});
    EXPECT_EQ(convert(pkg),
              "## Slide 1: Plan\n\n- Scope\n  - Details\n\nNo bullet\n\n- Grouped\n\n**Loose**\n\n[docs](https://example.com/docs)\n\n"
              "| Both |  |\n| --- | --- |\n| 1 | 2 |\n\n"
              "## Slide 2: Kick-off\n\nTeam \\<b>A\n");
}

TEST(OfficeDetails, ShapesInNestedGroupsKeepTheirTextAtEveryDepth) {
    const std::string presentation =
        R"(<p:presentation xmlns:p="p" xmlns:r="r"><p:sldIdLst><p:sldId id="256" r:id="a"/></p:sldIdLst></p:presentation>)";
    const std::string rels = rels_head + R"(<Relationship Id="a" Type="x/slide" Target="slides/slide1.xml"/></Relationships>)";
    // The expected text is the same for one wrapper and for 5,000, so depth must neither drop the
    // inner shape nor stop the conversion.
    for (const int levels : {1, 64, 65, 100, 5'000}) {
        std::string groups = shape("", para("Grouped words"));
        // Wraps from the inside out, a group on even steps and a Fallback on odd ones; 65 levels
        // give 33 groups and 32 fallbacks. There is no Choice beside a Fallback here, so its
        // content has to be read.
        for (int i = 0; i < levels; ++i)
            groups = i % 2 ? "<mc:AlternateContent xmlns:mc=\"mc\"><mc:Fallback>" + groups + "</mc:Fallback></mc:AlternateContent>"
                           : "<p:grpSp>" + groups + "</p:grpSp>";
        // The shapes before and after show that order is kept and that reading goes on once the
        // nest is closed.
        const std::string pkg = make_zip({{"ppt/presentation.xml", presentation},
                                          {"ppt/_rels/presentation.xml.rels", rels},
                                          {"ppt/slides/slide1.xml", slide(shape("", para("Before")) + groups + shape("", para("After")))}});
        EXPECT_EQ(convert(pkg), "## Slide 1\n\nBefore\n\nGrouped words\n\nAfter\n") << levels;
    }
}

TEST(OfficeDetails, TheFirstMainPartOfAPackageIsItsDocument) {
    // Two officeDocument relationships at the package's root: every format reads the first (by id)
    // that the package holds, and its usual part when it holds none of them.
    const auto presentation = [](const std::string& slide_part) {
        // Returns a presentation part with its relationships. The XML is the same for any
        // slide_part, so the relationships alone decide which slide appears.
        return std::pair{R"(<p:presentation xmlns:p="p" xmlns:r="r"><p:sldIdLst><p:sldId r:id="s"/></p:sldIdLst></p:presentation>)",
                         rels_head + R"(<Relationship Id="s" Type="x/slide" Target=")" + slide_part + R"("/></Relationships>)"};
    };
    // Ids are numbered r1, r2 and so on in the order of targets, which makes the first target also
    // the first by id.
    const auto root = [](const std::vector<std::string>& targets) {
        std::string rels = rels_head;
        for (std::size_t i = 0; i < targets.size(); ++i)
            rels += R"(<Relationship Id="r)" + std::to_string(i + 1) +
                    R"(" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target=")" +
                    targets[i] + R"("/>)";
        return rels + "</Relationships>";
    };
    const auto [a, a_rels] = presentation("slides/a.xml");
    const auto [b, b_rels] = presentation("slides/b.xml");
    // The part at the usual path is paired with the relationships of slide b, so a fall back to it
    // shows "Second" and cannot be mistaken for first.xml.
    const auto deck = [&](const std::vector<std::string>& targets) {
        return make_zip({{"_rels/.rels", root(targets)},
                         {"ppt/first.xml", a},
                         {"ppt/_rels/first.xml.rels", a_rels},
                         {"ppt/second.xml", b},
                         {"ppt/_rels/second.xml.rels", b_rels},
                         {"ppt/presentation.xml", a},
                         {"ppt/_rels/presentation.xml.rels", b_rels},
                         {"ppt/slides/a.xml", slide(shape("<p:ph type=\"title\"/>", para("First")))},
                         {"ppt/slides/b.xml", slide(shape("<p:ph type=\"title\"/>", para("Second")))}});
    };
    EXPECT_EQ(convert(deck({"ppt/first.xml", "ppt/second.xml"})), "## Slide 1: First\n");
    // The first target is not in the package, so the next relationship is taken before the usual
    // path is considered.
    EXPECT_EQ(convert(deck({"ppt/missing.xml", "ppt/second.xml"})), "## Slide 1: Second\n");
    EXPECT_EQ(convert(deck({"ppt/missing.xml"})), "## Slide 1: Second\n");  // ppt/presentation.xml, whose slide is b
}

TEST(OfficeDetails, MissingSlideIsAMalformedDocument) {
    // The relationship exists but its target has no entry, so the failure arises when the slide is
    // read and not when its id is looked up.
    const std::string pkg = make_zip({{"ppt/presentation.xml", R"(<p:presentation xmlns:p="p" xmlns:r="r"><p:sldIdLst><p:sldId r:id="a"/></p:sldIdLst></p:presentation>)"},
                                      {"ppt/_rels/presentation.xml.rels", rels_head + R"(<Relationship Id="a" Type="x/slide" Target="slides/gone.xml"/></Relationships>)"}});
    // One missing slide fails the whole conversion, and the message gives the name resolved
    // against ppt/, not the raw target.
    EXPECT_EQ(convert(pkg), "ERROR: malformed document: missing slide ppt/slides/gone.xml");
}

}  // namespace
