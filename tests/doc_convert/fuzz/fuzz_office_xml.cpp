// Any bytes as the main XML part of a Word, PowerPoint or Excel package (the first byte picks
// which), so the fuzzer reaches the converters rather than the zip reader.
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doc_convert/converter.hpp"

namespace {

// Packs the fuzzer's bytes into a small Office package in memory and runs the whole conversion on
// it. The fixed parts around them carry the relationships that lead the converter to the fuzzed
// part. The result is dropped, since only a crash, a hang or a sanitizer report counts.
auto make_zip(const std::vector<std::pair<std::string, std::string>>& entries) -> std::string {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    // zip_close gives up the archive's reference to the buffer. This extra one keeps the finished
    // bytes readable until zip_source_free.
    zip_source_keep(buffer);
    for (const auto& [name, data] : entries) {
        // The last argument, 0, leaves the data with the caller, so the entries must live until
        // zip_close has read them.
        zip_source_t* s = zip_source_buffer(archive, data.data(), data.size(), 0);
        const auto index = zip_file_add(archive, name.c_str(), s, ZIP_FL_OVERWRITE);
        // Stored without compression, which saves work on every run.
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    // The archive is written into the buffer here, so its size can be read only afterwards.
    zip_close(archive);
    zip_source_open(buffer);
    zip_source_seek(buffer, 0, SEEK_END);
    std::string out(static_cast<std::size_t>(zip_source_tell(buffer)), '\0');
    zip_source_seek(buffer, 0, SEEK_SET);
    zip_source_read(buffer, out.data(), out.size());
    zip_source_close(buffer);
    zip_source_free(buffer);
    zip_error_fini(&error);
    return out;
}

const std::string rels_head = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte is the selector, so empty input has nothing to choose with. A single byte is
    // accepted and gives an empty part.
    if (size < 1) return 0;
    const std::string xml(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<std::pair<std::string, std::string>> entries;
    // The remainder picks the package: a byte of 6 gives 2, the presentation.
    switch (data[0] % 4) {
        case 0:
            entries = {{"word/document.xml", xml}};
            break;
        case 1:
            // The main document is fixed and refers to footnote 1, while styles, numbering and
            // footnotes all receive the same fuzzed XML.
            entries = {{"word/document.xml", R"(<w:document xmlns:w="w"><w:body><w:p><w:r><w:footnoteReference w:id="1"/></w:r></w:p></w:body></w:document>)"},
                       {"word/_rels/document.xml.rels", rels_head + R"(<Relationship Id="a" Type="x/styles" Target="styles.xml"/><Relationship Id="b" Type="x/numbering" Target="numbering.xml"/><Relationship Id="c" Type="x/footnotes" Target="footnotes.xml"/></Relationships>)"},
                       {"word/styles.xml", xml}, {"word/numbering.xml", xml}, {"word/footnotes.xml", xml}};
            break;
        case 2:
            entries = {{"ppt/presentation.xml", R"(<p:presentation xmlns:p="p" xmlns:r="r"><p:sldIdLst><p:sldId r:id="s"/></p:sldIdLst></p:presentation>)"},
                       {"ppt/_rels/presentation.xml.rels", rels_head + R"(<Relationship Id="s" Type="x/slide" Target="slides/slide1.xml"/></Relationships>)"},
                       {"ppt/slides/slide1.xml", xml}};
            break;
        default:
            // One input serves as sheet, shared strings and styles at once.
            entries = {{"xl/workbook.xml", R"(<workbook xmlns:r="r"><sheets><sheet name="S" r:id="s"/></sheets></workbook>)"},
                       {"xl/_rels/workbook.xml.rels", rels_head + R"(<Relationship Id="s" Type="x/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="t" Type="x/sharedStrings" Target="sharedStrings.xml"/><Relationship Id="u" Type="x/styles" Target="styles.xml"/></Relationships>)"},
                       {"xl/worksheets/sheet1.xml", xml}, {"xl/sharedStrings.xml", xml}, {"xl/styles.xml", xml}};
            break;
    }
    const zt::doc_convert::convert_settings settings;
    (void)zt::doc_convert::convert_bytes(make_zip(entries), "docx", settings);
    return 0;
}
