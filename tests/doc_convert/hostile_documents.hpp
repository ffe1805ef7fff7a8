#pragma once
// Small documents that unpack, parse or multiply into far more than their size, written to a
// folder without ever being held whole (a part of 250 MB is generated while it is compressed),
// and a way to convert one in a child process and learn the child's peak memory. Shared by the
// memory tests and the conversion bench.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zt::test::hostile {

/// A part's bytes: `head`, then `unit` `repeat` times, then `tail`.
struct part_text {
    std::string head;
    std::string unit;
    std::size_t repeat = 0;
    std::string tail;

    [[nodiscard]] auto size() const -> std::size_t { return head.size() + unit.size() * repeat + tail.size(); }
};

namespace detail {

// A libzip source that writes a part_text as it is read.
struct generated {
    part_text text;
    std::size_t at = 0;
    zip_error_t error{};
};

inline auto copy_from(const std::string& s, std::size_t offset, char* out, std::size_t len) -> std::size_t {
    const std::size_t n = std::min(len, s.size() - offset);
    std::memcpy(out, s.data() + offset, n);
    return n;
}

inline auto generated_read(generated& g, char* out, std::size_t len) -> std::size_t {
    std::size_t done = 0;
    const part_text& t = g.text;
    const std::size_t body_end = t.head.size() + t.unit.size() * t.repeat;
    while (done < len && g.at < t.size()) {
        std::size_t n = 0;
        if (g.at < t.head.size()) {
            n = copy_from(t.head, g.at, out + done, len - done);
        } else if (g.at < body_end) {
            n = copy_from(t.unit, (g.at - t.head.size()) % t.unit.size(), out + done, len - done);
        } else {
            n = copy_from(t.tail, g.at - body_end, out + done, len - done);
        }
        done += n;
        g.at += n;
    }
    return done;
}

inline auto generated_callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) -> zip_int64_t {
    auto* g = static_cast<generated*>(state);
    switch (cmd) {
        case ZIP_SOURCE_OPEN: g->at = 0; return 0;
        case ZIP_SOURCE_READ: return static_cast<zip_int64_t>(generated_read(*g, static_cast<char*>(data), len));
        case ZIP_SOURCE_CLOSE: return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->size = g->text.size();
            st->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR: return zip_error_to_data(&g->error, data, len);
        case ZIP_SOURCE_FREE: delete g; return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default: zip_error_set(&g->error, ZIP_ER_INVAL, 0); return -1;
    }
}

}  // namespace detail

/// Writes a deflated zip archive of `parts` to `path`.
inline void write_zip(const std::filesystem::path& path, const std::vector<std::pair<std::string, part_text>>& parts) {
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (z == nullptr) throw std::runtime_error("zip_open");
    for (const auto& [name, text] : parts) {
        auto* g = new detail::generated{text};
        zip_error_init(&g->error);
        zip_source_t* s = zip_source_function(z, detail::generated_callback, g);
        if (s == nullptr) throw std::runtime_error("zip_source_function");
        const zip_int64_t index = zip_file_add(z, name.c_str(), s, ZIP_FL_OVERWRITE);
        if (index < 0) throw std::runtime_error("zip_file_add");
        zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
    }
    if (zip_close(z) != 0) throw std::runtime_error("zip_close");
}

inline auto plain(std::string text) -> part_text { return part_text{std::move(text), {}, 0, {}}; }

inline const std::string word_ns =
    R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
inline const std::string rel_ns = R"(xmlns="http://schemas.openxmlformats.org/package/2006/relationships")";
inline const std::string rel_type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

inline auto word_package(const std::filesystem::path& path, part_text document, std::vector<std::pair<std::string, part_text>> more,
                         const std::string& document_rels) -> void {
    std::vector<std::pair<std::string, part_text>> parts{
        {"[Content_Types].xml", plain(R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)")},
        {"_rels/.rels", plain("<Relationships " + rel_ns + R"(><Relationship Id="rId1" Type=")" + rel_type +
                              R"(officeDocument" Target="word/document.xml"/></Relationships>)")},
        {"word/_rels/document.xml.rels", plain("<Relationships " + rel_ns + ">" + document_rels + "</Relationships>")},
        {"word/document.xml", std::move(document)}};
    for (auto& p : more) parts.push_back(std::move(p));
    write_zip(path, parts);
}

inline auto body(std::string unit, std::size_t repeat, std::string before = {}) -> part_text {
    return part_text{"<?xml version=\"1.0\"?><w:document " + word_ns + "><w:body>" + std::move(before), std::move(unit), repeat,
                     "</w:body></w:document>"};
}

/// A hostile document and what a sound conversion of it answers.
struct fixture {
    std::string name;
    std::filesystem::path path;
    std::string expected_error;  // the refusal, or empty when the document converts
};

/// A Word document of three parts of 250 MB each, about 2 MB as a file.
inline auto three_large_parts(const std::filesystem::path& dir) -> fixture {
    constexpr std::size_t part = 250u << 20;
    const std::string para = "<w:p><w:r><w:t>Every paragraph says the same.</w:t></w:r></w:p>";
    const std::string style = R"(<w:style w:type="paragraph" w:styleId="Body"><w:name w:val="Body Text"/></w:style>)";
    const std::string note = R"(<w:footnote w:id="1"><w:p><w:r><w:t>Noted.</w:t></w:r></w:p></w:footnote>)";
    const auto path = dir / "three-large-parts.docx";
    word_package(path, body(para, part / para.size()),
                 {{"word/styles.xml", part_text{"<w:styles " + word_ns + ">", style, part / style.size(), "</w:styles>"}},
                  {"word/footnotes.xml", part_text{"<w:footnotes " + word_ns + ">", note, part / note.size(), "</w:footnotes>"}}},
                 R"(<Relationship Id="rId1" Type=")" + rel_type + R"(styles" Target="styles.xml"/><Relationship Id="rId2" Type=")" +
                     rel_type + R"(footnotes" Target="footnotes.xml"/>)");
    return {"three parts of 250 MB", path, "document too large: one of its parts unpacks to 250 MB, more than the 64 MB a part may take"};
}

/// A Word document whose three parts of 60 MB hold nothing but tiny elements, so that their
/// parsed trees take ten times their size.
inline auto dense_parts(const std::filesystem::path& dir) -> fixture {
    constexpr std::size_t part = 60u << 20;
    const auto path = dir / "dense-parts.docx";
    word_package(path, body("<w:p/>", part / 6),
                 {{"word/styles.xml", part_text{"<w:styles " + word_ns + ">", "<w:style/>", part / 10, "</w:styles>"}},
                  {"word/numbering.xml", part_text{"<w:numbering " + word_ns + ">", "<w:num/>", part / 8, "</w:numbering>"}}},
                 R"(<Relationship Id="rId1" Type=")" + rel_type + R"(styles" Target="styles.xml"/><Relationship Id="rId2" Type=")" +
                     rel_type + R"(numbering" Target="numbering.xml"/>)");
    return {"dense parts of 60 MB", path, "document too large: converting it would take more than 384 MB of memory"};
}

/// A Word document that cites one long footnote 100,000 times.
inline auto cited_note(const std::filesystem::path& dir) -> fixture {
    std::string text;
    while (text.size() < 1500) text += "A long note that every citation repeats. ";
    const auto path = dir / "cited-note.docx";
    word_package(path, body(R"(<w:p><w:r><w:t>Claim</w:t></w:r><w:r><w:footnoteReference w:id="1"/></w:r></w:p>)", 100'000),
                 {{"word/footnotes.xml", plain("<w:footnotes " + word_ns + R"(><w:footnote w:id="1"><w:p><w:r><w:t>)" + text +
                                               "</w:t></w:r></w:p></w:footnote></w:footnotes>")}},
                 R"(<Relationship Id="rId1" Type=")" + rel_type + R"(footnotes" Target="footnotes.xml"/>)");
    return {"one note cited 100,000 times", path, ""};
}

/// A Word document with a paragraph of 20,000 runs inside one link whose target is 1 MB long.
inline auto long_link(const std::filesystem::path& dir) -> fixture {
    const auto path = dir / "long-link.docx";
    word_package(path,
                 part_text{"<?xml version=\"1.0\"?><w:document " + word_ns + R"(><w:body><w:p><w:hyperlink r:id="rId1">)",
                           "<w:r><w:t>x</w:t></w:r>", 20'000, "</w:hyperlink></w:p></w:body></w:document>"},
                 {},
                 R"(<Relationship Id="rId1" Type=")" + rel_type + R"(hyperlink" TargetMode="External" Target="https://example.org/)" +
                     std::string(1u << 20, 'a') + R"("/>)");
    return {"20,000 runs of a 1 MB link", path, "document too large: its converted text would take more than 128 MB of memory"};
}

/// A presentation that lists one slide of 50 KB of text 20,000 times.
inline auto repeated_slide(const std::filesystem::path& dir) -> fixture {
    const std::string p_ns = R"(xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
    std::string words;
    while (words.size() < 50'000) words += "Every slide says this again. ";
    const auto path = dir / "repeated-slide.pptx";
    write_zip(path, {{"[Content_Types].xml", plain(R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)")},
                     {"ppt/presentation.xml", part_text{"<p:presentation " + p_ns + "><p:sldIdLst>", R"(<p:sldId id="256" r:id="rId1"/>)",
                                                        20'000, "</p:sldIdLst></p:presentation>"}},
                     {"ppt/_rels/presentation.xml.rels", plain("<Relationships " + rel_ns + R"(><Relationship Id="rId1" Type=")" +
                                                               rel_type + R"(slide" Target="slides/slide1.xml"/></Relationships>)")},
                     {"ppt/slides/slide1.xml", plain("<p:sld " + p_ns + "><p:cSld><p:spTree><p:sp><p:txBody><a:p><a:r><a:t>" + words +
                                                     "</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sld>")}});
    return {"one 50 KB slide shown 20,000 times", path, "document too large: its converted text would take more than 128 MB of memory"};
}

/// A workbook whose 200,000 cells all name one shared string of 1 MB.
inline auto shared_string_cells(const std::filesystem::path& dir) -> fixture {
    const auto path = dir / "shared-string.xlsx";
    write_zip(path, {{"xl/workbook.xml", plain(R"(<workbook xmlns:r="r"><sheets><sheet name="A" r:id="rId1"/></sheets></workbook>)")},
                     {"xl/_rels/workbook.xml.rels", plain(R"(<Relationships><Relationship Id="rId1" Type="t/worksheet" Target="worksheets/a.xml"/><Relationship Id="rId2" Type="t/sharedStrings" Target="strings.xml"/></Relationships>)")},
                     {"xl/strings.xml", plain("<sst><si><t>" + std::string(1u << 20, 's') + "</t></si></sst>")},
                     {"xl/worksheets/a.xml", part_text{"<worksheet><sheetData>", R"(<row><c t="s"><v>0</v></c></row>)", 200'000,
                                                       "</sheetData></worksheet>"}}});
    return {"200,000 cells of one 1 MB string", path, "document too large: its converted text would take more than 128 MB of memory"};
}

/// Writes `text` to `path` a piece at a time.
inline void write_text(const std::filesystem::path& path, const part_text& text) {
    std::ofstream out(path, std::ios::binary);
    detail::generated g{text};
    std::vector<char> chunk(1u << 20);
    while (const std::size_t n = detail::generated_read(g, chunk.data(), chunk.size())) out.write(chunk.data(), static_cast<std::streamsize>(n));
}

/// An HTML page of 400 MB (a sparse file: its size is there, its bytes are not).
inline auto huge_page(const std::filesystem::path& dir) -> fixture {
    const auto path = dir / "huge.html";
    { std::ofstream(path, std::ios::binary) << "<p>"; }
    std::filesystem::resize_file(path, 400'000'000);
    return {"an HTML page of 400 MB", path, "input too large: 400000000 bytes exceeds limit of 33554432 bytes"};
}

/// An HTML page of 30 MB that reopens its formatting in every paragraph: a tree of gigabytes.
inline auto reopened_formatting(const std::filesystem::path& dir) -> fixture {
    const auto path = dir / "reopened.html";
    write_text(path, part_text{"<html><body>", "<p><b><i><s>a</p>", (30u << 20) / 17, "</body></html>"});
    return {"30 MB of reopened formatting", path, "document too large: converting it would take more than 384 MB of memory"};
}

/// A CSV file of one line of 30 MB of commas: a table 30 million cells wide.
inline auto comma_line(const std::filesystem::path& dir) -> fixture {
    const auto path = dir / "commas.csv";
    write_text(path, part_text{"a", ",", 30u << 20, "\n"});
    return {"a CSV line of 30 MB of commas", path, "document too large: its converted text would take more than 128 MB of memory"};
}

/// A notebook of 30 MB whose cells list holds 15 million zeros.
inline auto zero_notebook(const std::filesystem::path& dir) -> fixture {
    const auto path = dir / "zeros.ipynb";
    write_text(path, part_text{R"({"cells":[0)", ",0", (30u << 20) / 2, "]}"});
    return {"a notebook of 15 million values", path, "document too large: converting it would take more than 384 MB of memory"};
}

/// Every fixture, written into `dir`.
inline auto all_fixtures(const std::filesystem::path& dir) -> std::vector<fixture> {
    return {three_large_parts(dir), dense_parts(dir),         cited_note(dir),         long_link(dir),
            repeated_slide(dir),    shared_string_cells(dir), huge_page(dir),          reopened_formatting(dir),
            comma_line(dir),        zero_notebook(dir)};
}

/// What a conversion in a child process did.
struct outcome {
    bool finished = false;     // the child reported; false when it died (killed, out of memory)
    bool converted = false;    // a Markdown text, else an error
    std::string message;       // the error text
    std::size_t markdown_bytes = 0;
    long peak_kib = 0;         // the child's peak resident memory while converting
    std::string death;         // how the child ended when it did not report
};

/// Runs `convert` in a child process whose address space is capped at `address_limit` bytes
/// (so a conversion that grows without bound fails there rather than on the machine), and
/// answers what it gave and the child's peak resident memory during it.
template <typename Convert>
auto in_child(Convert&& convert, std::size_t address_limit) -> outcome {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        ::close(fds[0]);
        rlimit limit{address_limit, address_limit};
        ::setrlimit(RLIMIT_AS, &limit);
        // The peak starts from what the child holds now, not from the parent's past.
        if (const int fd = ::open("/proc/self/clear_refs", O_WRONLY); fd >= 0) {
            [[maybe_unused]] const auto n = ::write(fd, "5", 1);
            ::close(fd);
        }
        std::string report;
        try {
            const auto result = convert();
            report = result ? "1 " + std::to_string(result->size()) + " " : "0 0 " + result.error().message;
        } catch (const std::exception& e) {
            // Out of memory, most likely: the child ends here, never in its caller's code.
            const std::string what = std::string("threw ") + e.what();
            [[maybe_unused]] const auto n = ::write(fds[1], what.data(), what.size());
            ::_exit(1);
        } catch (...) {
            ::_exit(2);
        }
        long peak = 0;
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("VmHWM:")) peak = std::stol(line.substr(6));
        report = std::to_string(peak) + " " + report;
        [[maybe_unused]] const auto n = ::write(fds[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string report;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) report.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    outcome out;
    if (report.empty() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        out.death = WIFSIGNALED(status) ? std::string("was killed by signal ") + ::strsignal(WTERMSIG(status))
                                        : "exited with status " + std::to_string(WEXITSTATUS(status));
        if (!report.empty()) out.death += " (" + report + ")";
        return out;
    }
    out.finished = true;
    const auto first = report.find(' ');
    const auto second = report.find(' ', first + 1);
    const auto third = report.find(' ', second + 1);
    out.peak_kib = std::stol(report.substr(0, first));
    out.converted = report.substr(first + 1, second - first - 1) == "1";
    out.markdown_bytes = std::stoull(report.substr(second + 1, third - second - 1));
    out.message = report.substr(third + 1);
    return out;
}

}  // namespace zt::test::hostile
