// Failures of document conversion end in the user's texts, whatever the file holds: missing or
// odd files, unknown formats, broken archives and XML, hostile packages and markup.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "doc_convert/converter.hpp"
#include "doc_convert/detail/html_to_md.hpp"
#include "doc_convert/doc_convert.hpp"
#include "test_files.hpp"

namespace {

using zt::doc_convert::convert_doc_to_markdown;
using zt::test::docx_with_body;
using zt::test::make_zip;
using zt::test::temp_folder;

// Feeds the converter damaged, mislabelled, oversized and deeply nested input, and expects either
// an exact error message or Markdown that still holds the text. Inputs are built as strings,
// zipped where a package is needed, and take one of three ways in: through a temporary file, as
// bytes when a test sets its own limits, or straight into the HTML converter. The constants here
// are the sound parts of a small workbook and presentation, so that a failure comes from the sheet
// or slide a test puts beside them.
const std::string workbook = R"(<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="One" sheetId="1" r:id="rId1"/></sheets></workbook>)";
// The Id must equal the r:id of the sheet in the workbook, and the Target counts from the
// workbook's own folder: worksheets/sheet1.xml is the entry xl/worksheets/sheet1.xml.
const std::string workbook_rels = R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)";
// The slide is found in two steps: r:id rId1 here, then the relationship of that Id below, which
// leads to ppt/slides/slide1.xml. Renaming one without the other would turn a broken-slide case
// into a missing-slide case.
const std::string presentation = R"(<?xml version="1.0"?><p:presentation xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><p:sldIdLst><p:sldId id="256" r:id="rId1"/></p:sldIdLst></p:presentation>)";
const std::string presentation_rels = R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide" Target="slides/slide1.xml"/></Relationships>)";

// The sheet's XML goes in unchecked, so a caller can pass markup that is cut off or holds
// impossible cell references while the rest of the package stays sound.
auto sheet_package(const std::string& sheet_xml) -> std::string {
    return make_zip({{"[Content_Types].xml", zt::test::content_types},
                     {"xl/workbook.xml", workbook},
                     {"xl/_rels/workbook.xml.rels", workbook_rels},
                     {"xl/worksheets/sheet1.xml", sheet_xml}});
}

// The extension in file_name takes part in choosing the format, so it matters as much as the
// bytes. The error is compared as a whole, not searched for, and name only labels a failure.
struct error_case {
    const char* name;
    std::string file_name;
    std::string bytes;
    std::string error;
};

TEST(DocErrors, EachSituationAnswersItsText) {
    temp_folder tmp;
    // The rows fix which evidence wins. A zip without document parts is reported as zip even when
    // named docx, and a PDF signature beats a .txt name, but HTML inside a .log file does not help
    // it. The extension is reported in lower case, XYZ as xyz. The truncated zip gives its length,
    // 15, because its header holds zero bytes that would otherwise end the string early.
    const error_case cases[] = {
        {"extension no format takes", "notes.XYZ", "plain words", "unsupported format: xyz"},
        {"no extension at all", "README", "plain words", "unsupported format: "},
        {"extension decides, not content", "page.log", "<html><body>hi</body></html>", "unsupported format: log"},
        {"zip that is no document", "bundle.zip", make_zip({{"a.txt", "hello"}}), "unsupported format: zip"},
        {"zip content wins over a docx name", "fake.docx", make_zip({{"a.txt", "hello"}}), "unsupported format: zip"},
        {"truncated zip", "cut.docx", std::string("PK\x03\x04\x14\x00\x00\x00garbage", 15), "failed to read ZIP archive"},
        {"docx name without a zip inside", "text.docx", "just text", "failed to read ZIP archive"},
        {"empty file with a docx name", "empty.docx", "", "failed to read ZIP archive"},
        {"empty file with an xlsx name", "empty.xlsx", "", "failed to read ZIP archive"},
        {"broken Word XML", "broken.docx", docx_with_body("<w:p><w:r><w:t>open"), "failed to parse XML"},
        {"Word without a body", "nobody.docx",
         make_zip({{"word/document.xml", R"(<w:document xmlns:w="x"/>)"}}), "malformed document: the document has no body"},
        {"broken slide XML", "broken.pptx",
         make_zip({{"ppt/presentation.xml", presentation},
                   {"ppt/_rels/presentation.xml.rels", presentation_rels},
                   {"ppt/slides/slide1.xml", "<p:sld><p:cSld>"}}),
         "failed to parse XML"},
        {"broken sheet XML", "broken.xlsx", sheet_package("<worksheet><sheetData><row>"), "failed to read spreadsheet"},
        {"bad cell reference", "badref.xlsx",
         sheet_package(R"(<worksheet><sheetData><row r="1"><c r="ZZZZ1"><v>1</v></c></row></sheetData></worksheet>)"),
         "failed to read spreadsheet"},
        {"HTML in a legacy charset", "old.html", "<p>caf\xE9</p>", "invalid UTF-8 content"},
        {"text in a legacy charset", "old.txt", "caf\xE9", "invalid UTF-8 content"},
        {"PDF by signature", "report.pdf", "%PDF-1.7\n...", "pdf: PDF documents are not supported"},
        {"PDF signature under a text name", "report.txt", "%PDF-1.4\n...", "pdf: PDF documents are not supported"},
        {"notebook that is not JSON", "nb.ipynb", "{\"cells\": [", "malformed document: the notebook is not a JSON object"},
        {"notebook without cells", "nb2.ipynb", "{\"metadata\": {}}", "malformed document: the notebook has no cells"},
    };
    for (const auto& c : cases) {
        const auto result = convert_doc_to_markdown(tmp.write(c.file_name, c.bytes));
        // The text after << is evaluated only when the assertion fails, that is when a result
        // exists, so *result is not read from an error here.
        ASSERT_FALSE(result) << c.name << ": " << *result;
        EXPECT_EQ(result.error().message, c.error) << c.name;
    }
}

TEST(DocErrors, NotebookCellsOfOddShapeAreSkipped) {
    temp_folder tmp;
    // Cell by cell: a cell_type that is a list, a bare number instead of a cell, a source list
    // with a number before its string, and a source that is an object. Only the string "kept"
    // comes through, and the numeric language in the metadata must not fail the conversion either.
    const std::string nb = R"({"cells": [{"cell_type": ["markdown"], "source": "x"}, 7, {"cell_type": "markdown", "source": [1, "kept"]},
                                        {"cell_type": "code", "source": {"a": 1}}], "metadata": {"kernelspec": {"language": 3}}})";
    const auto md = convert_doc_to_markdown(tmp.write("odd.ipynb", nb));
    ASSERT_TRUE(md) << md.error().message;
    EXPECT_EQ(*md, "kept\n");
}

TEST(DocErrors, MissingFileAndFolderAreIoErrors) {
    temp_folder tmp;
    // The docx extension is valid, so the message shows that a failure to open the file is
    // reported ahead of any complaint about its format or content.
    EXPECT_EQ(convert_doc_to_markdown((tmp.path() / "absent.docx").string()).error().message, "I/O error");
    EXPECT_EQ(convert_doc_to_markdown(tmp.path().string()).error().message, "I/O error");
    // An empty path is an ordinary I/O error too, not a case of its own.
    EXPECT_EQ(convert_doc_to_markdown("").error().message, "I/O error");
    // The path is used as given: not trimmed.
    const std::string file = tmp.write("a.txt", "hello");
    EXPECT_EQ(convert_doc_to_markdown(" " + file).error().message, "I/O error");
}

TEST(DocErrors, OversizedFileIsRefusedBeforeReading) {
    temp_folder tmp;
    const auto path = tmp.path() / "huge.txt";
    { std::ofstream(path, std::ios::binary) << ""; }
    // A sparse file: its size is there, its bytes never are.
    std::filesystem::resize_file(path, 524'288'001);
    const auto result = convert_doc_to_markdown(path.string());
    ASSERT_FALSE(result);
    // The limit is 500 * 1024 * 1024 = 524288000 bytes, and the file is one byte longer, the
    // smallest size that must be refused. The message gives both numbers in plain bytes.
    EXPECT_EQ(result.error().message, "input too large: 524288001 bytes exceeds limit of 524288000 bytes");
}

TEST(HostilePackages, AnOversizedPartIsRefusedByItsDeclaredSize) {
    zt::doc_convert::convert_settings settings;
    // Lowered to 1048576 bytes so that a small input can cross it. Custom limits go in through
    // convert_bytes, which takes the extension as an argument because there is no file name.
    settings.package.part_limit = 1 << 20;
    // 2 << 20 is 2097152 letters. The tags around them add too little to change the rounded 2.0 MB
    // in the message.
    const std::string big = docx_with_body("<w:p><w:r><w:t>" + std::string(2 << 20, 'a') + "</w:t></w:r></w:p>");
    const auto result = zt::doc_convert::convert_bytes(big, "docx", settings);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "document too large: one of its parts unpacks to 2.0 MB, more than the 1 MB a part may take");
}

TEST(HostilePackages, ForgedSizesNeverInflateBeyondTheLimit) {
    temp_folder tmp;
    // One real megabyte of text, well under the default limit of 64 MB for a part, so both
    // refusals below come from the forged size and not from the true one.
    const std::string body = "<w:p><w:r><w:t>" + std::string(1 << 20, 'a') + "</w:t></w:r></w:p>";
    // Claims 4 GiB: refused by the default limits without inflating anything.
    const auto huge = convert_doc_to_markdown(tmp.write("huge.docx", zt::test::forge_sizes(docx_with_body(body), 0xFFFFFFF0u)));
    ASSERT_FALSE(huge);
    // 0xFFFFFFF0 is 4294967280 bytes, 16 short of 4 GiB, which rounds to 4096 MB.
    EXPECT_EQ(huge.error().message, "document too large: one of its parts unpacks to 4096 MB, more than the 64 MB a part may take");
    // Claims 100 bytes but holds a megabyte: a broken archive, read no further than the claim.
    const auto small = convert_doc_to_markdown(tmp.write("small.docx", zt::test::forge_sizes(docx_with_body(body), 100)));
    ASSERT_FALSE(small);
    EXPECT_EQ(small.error().message, "failed to read ZIP archive");
}

TEST(HostilePackages, TheTotalOfAllPartsIsBounded) {
    zt::doc_convert::convert_settings settings;
    // Both limits are equal, so the sheets must stay below the limit one by one and pass it only
    // together; otherwise the message about a single part would come first.
    settings.package.part_limit = 1 << 20;
    settings.package.total_limit = 1 << 20;
    std::string rows;
    // 40 rows of 20000 letters make about 800000 bytes a sheet, under the 1048576 allowed. The
    // second sheet brings the sum to about 1600000. The text is inline, so no shared strings part
    // is needed.
    for (int i = 1; i <= 40; ++i) rows += "<row r=\"" + std::to_string(i) + "\"><c r=\"A" + std::to_string(i) + "\" t=\"inlineStr\"><is><t>" + std::string(20'000, 'x') + "</t></is></c></row>";
    const std::string sheet = "<worksheet><sheetData>" + rows + "</sheetData></worksheet>";
    auto bytes = make_zip({{"xl/workbook.xml", R"(<workbook xmlns:r="r"><sheets><sheet name="A" r:id="rId1"/><sheet name="B" r:id="rId2"/></sheets></workbook>)"},
                           {"xl/_rels/workbook.xml.rels", R"(<Relationships><Relationship Id="rId1" Type="t/worksheet" Target="worksheets/a.xml"/><Relationship Id="rId2" Type="t/worksheet" Target="worksheets/b.xml"/></Relationships>)"},
                           {"xl/worksheets/a.xml", sheet},
                           {"xl/worksheets/b.xml", sheet}});
    const auto result = zt::doc_convert::convert_bytes(bytes, "xlsx", settings);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "document too large: its parts unpack to more than 1 MB in all");
}

TEST(HostilePackages, EntitiesAreNeverExpanded) {
    std::string dtd = "<!DOCTYPE w:document [<!ENTITY lol \"lol\">";
    // Each entity stands for ten of the one before it, and lol1 for ten of the plain lol. Fully
    // expanded, lol9 would be a thousand million copies, about 3 GB of text from a document of a
    // few hundred bytes.
    for (int i = 1; i <= 9; ++i) {
        dtd += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) dtd += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
        dtd += "\">";
    }
    dtd += "]>";
    const std::string doc = "<?xml version=\"1.0\"?>" + dtd +
                            R"(<w:document xmlns:w="w"><w:body><w:p><w:r><w:t>start &lol9; end</w:t></w:r></w:p></w:body></w:document>)";
    temp_folder tmp;
    const auto result = convert_doc_to_markdown(tmp.write("laughs.docx", make_zip({{"word/document.xml", doc}})));
    ASSERT_TRUE(result) << result.error().message;
    // The document must still convert, with the words around the reference kept. What stands in
    // place of the reference is left open; it only has to be short and free of repeated
    // expansions.
    EXPECT_LT(result->size(), 100u);
    EXPECT_EQ(result->find("lollol"), std::string::npos);
    EXPECT_NE(result->find("start"), std::string::npos);
}

TEST(HostileMarkup, DeepNestingConvertsWithoutExhaustingTheStack) {
    temp_folder tmp;
    constexpr int depth = 200'000;
    std::string html;
    // Nothing is closed, so the elements pile up: every third step opens two, which makes 266666
    // open tags for 200000 steps. A converter or destructor that calls itself once per level could
    // run out of stack here.
    for (int i = 0; i < depth; ++i) html += (i % 3 == 0) ? "<div>" : (i % 3 == 1 ? "<span>" : "<ul><li>");
    html += "bottom";
    const auto page = convert_doc_to_markdown(tmp.write("deep.html", html));
    ASSERT_TRUE(page) << page.error().message;
    EXPECT_NE(page->find("bottom"), std::string::npos);

    std::string xml;
    for (int i = 0; i < 100'000; ++i) xml += "<w:sdt><w:sdtContent>";
    xml += "<w:p><w:r><w:t>deep</w:t></w:r></w:p>";
    // Unlike the HTML above, the XML has to be closed properly, or the conversion would end in a
    // parse error before the 200000 levels were walked.
    for (int i = 0; i < 100'000; ++i) xml += "</w:sdtContent></w:sdt>";
    const auto doc = convert_doc_to_markdown(tmp.write("deep.docx", docx_with_body("<w:p><w:r><w:t>top</w:t></w:r></w:p>" + xml)));
    ASSERT_TRUE(doc) << doc.error().message;
    EXPECT_EQ(*doc, "top\n\ndeep\n");
}

// Text wrapped in `levels` content controls, as a word processor nests them.
auto in_controls(int levels, const std::string& inner) -> std::string {
    std::string xml;
    // Every level carries a properties element ahead of its content, so the converter has to pass
    // over it to find the text. The alias "c" must not show up in the Markdown.
    for (int i = 0; i < levels; ++i) xml += "<w:sdt><w:sdtPr><w:alias w:val=\"c\"/></w:sdtPr><w:sdtContent>";
    xml += inner;
    for (int i = 0; i < levels; ++i) xml += "</w:sdtContent></w:sdt>";
    return xml;
}

TEST(HostileMarkup, TextInsideNestedContentControlsIsKeptAtEveryDepth) {
    temp_folder tmp;
    const std::string words = "<w:r><w:t>kept words</w:t></w:r>";
    const std::string before = "<w:p><w:r><w:t>before</w:t></w:r></w:p>";
    const std::string after = "<w:p><w:r><w:t>after</w:t></w:r></w:p>";
    const auto cell = [](const std::string& inner) { return "<w:tbl><w:tr><w:tc>" + inner + "</w:tc></w:tr></w:tbl>"; };
    struct shape {
        const char* where;
        // A plain function pointer takes only lambdas without captures, which is why the words are
        // handed over as an argument.
        std::string (*body)(int levels, const std::string& words);
        std::string markdown;
    };
    const shape shapes[] = {
        {"around paragraphs", [](int n, const std::string& w) { return in_controls(n, "<w:p>" + w + "</w:p>"); }, "before\n\nkept words\n\nafter\n"},
        {"around runs", [](int n, const std::string& w) { return "<w:p>" + in_controls(n, w) + "</w:p>"; }, "before\n\nkept words\n\nafter\n"},
        {"around a link's runs",
         [](int n, const std::string& w) { return "<w:p><w:hyperlink w:anchor=\"x\">" + in_controls(n, w) + "</w:hyperlink></w:p>"; },
         "before\n\n[kept words](#x)\n\nafter\n"},
    };
    // 99, 100 and 101 lie on both sides of a round depth, where a limit off by one would lose
    // text, and 5000 goes far past it. The expected Markdown is the same for all of them, so depth
    // may not change the output at all.
    for (const int levels : {1, 99, 100, 101, 5'000}) {
        for (const auto& s : shapes) {
            const auto doc = convert_doc_to_markdown(tmp.write("controls.docx", docx_with_body(before + s.body(levels, words) + after)));
            ASSERT_TRUE(doc) << s.where << " " << levels << ": " << doc.error().message;
            EXPECT_EQ(*doc, s.markdown) << s.where << " " << levels;
        }
        const auto in_cell = convert_doc_to_markdown(tmp.write("cell.docx", docx_with_body(cell(in_controls(levels, "<w:p>" + words + "</w:p>")))));
        ASSERT_TRUE(in_cell) << in_cell.error().message;
        // A table of one row becomes the header line and its separator, with no data rows below.
        EXPECT_EQ(*in_cell, "| kept words |\n| --- |\n") << "in a cell " << levels;
    }
}

TEST(HostileMarkup, StructureNestedBeyondTheBoundKeepsItsTextAsPlainText) {
    temp_folder tmp;
    // Tables in cells, far deeper than any document holds them: the innermost words stay.
    std::string tables = "<w:p><w:r><w:t>innermost</w:t></w:r></w:p>";
    // Built from the inside out: each pass wraps all that is there so far, so after 150 passes the
    // paragraph lies 150 tables deep.
    for (int i = 0; i < 150; ++i) tables = "<w:tbl><w:tr><w:tc>" + tables + "</w:tc></w:tr></w:tbl>";
    const auto doc = convert_doc_to_markdown(tmp.write("tables.docx", docx_with_body(tables)));
    ASSERT_TRUE(doc) << doc.error().message;
    EXPECT_NE(doc->find("innermost"), std::string::npos) << *doc;
}

TEST(HostileMarkup, NestingBeyondTheBoundKeepsTextAndFlattensStructure) {
    std::string html;
    for (int i = 0; i < 3'000; ++i) html += "<blockquote>";
    html += "<p>deepest words</p>";
    // The 3000 quotes are left open on purpose of depth alone, and only the words are checked, as
    // the number of quote marks that survive is not fixed here.
    const auto md = zt::doc_convert::detail::html_to_markdown(html);
    ASSERT_TRUE(md) << md.error().message;
    EXPECT_NE(md->find("deepest words"), std::string::npos);
    // Ordinary nesting is untouched by the bound.
    EXPECT_EQ(*zt::doc_convert::detail::html_to_markdown("<div><div><ul><li><b>x</b></li></ul></div></div>"), "- **x**\n");
}

TEST(HostileMarkup, ATreeBeyondItsMemoryBudgetIsRefused) {
    std::string html;
    for (int i = 0; i < 20'000; ++i) html += "<p><b>a</p>";  // formatting reopened in every paragraph
    // The input is 20000 * 11 = 220000 bytes, well within the budget of 1048576. It is the tree
    // built from it that grows too large, so a check of the input's length would not catch it.
    const auto refused = zt::doc_convert::detail::html_to_markdown(html, 1u << 20);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "document too large: converting it would take more than 1 MB of memory");
    // The same markup passes under the default budget, which shows that the refusal came from the
    // budget and not from the markup.
    const auto fine = zt::doc_convert::detail::html_to_markdown(html);
    ASSERT_TRUE(fine) << fine.error().message;
}

TEST(HostilePackages, FarApartCellsCannotBuildAHugeTable) {
    std::string rows;
    // Rows 500 to 1000000 each fill only columns A and XFD, the first and the 16384th. The 4000
    // cells are valid references, but a full grid over them would have about 16 thousand million
    // places, so the sheet must be refused before such a grid is built.
    for (int i = 1; i <= 2000; ++i)
        rows += "<row r=\"" + std::to_string(i * 500) + "\"><c r=\"A" + std::to_string(i * 500) + "\"><v>1</v></c><c r=\"XFD" +
                std::to_string(i * 500) + "\"><v>2</v></c></row>";
    temp_folder tmp;
    const auto result = convert_doc_to_markdown(tmp.write("wide.xlsx", sheet_package("<worksheet><sheetData>" + rows + "</sheetData></worksheet>")));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "failed to read spreadsheet");
}

}  // namespace
