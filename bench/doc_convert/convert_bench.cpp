// Converts a large generated Word document and a large generated HTML page with our converter
// and with pandoc in the same run, each in a child process, and prints the time and peak
// memory of both and their ratios (ours / pandoc). Then converts the hostile documents of the
// memory tests (small files that unpack or multiply a thousandfold) with ours alone and prints
// each one's file size, peak memory and answer. Usage: zt_doc_convert_bench [repeats], or
// zt_doc_convert_bench --hostile for the hostile documents only (the executable also serves as
// the child: zt_doc_convert_bench --convert FILE).

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "doc_convert/doc_convert.hpp"
#include "hostile_documents.hpp"

// One executable plays both parent and child. The parent writes its inputs into a fresh temporary
// folder, then starts one process per conversion through run, which returns wall time, peak memory
// and success as a measure. Started with --convert, the same program only converts the named file
// and exits, so its figures hold none of the parent's memory. In the full run, median_of condenses
// the repeats of each tool before the ratios are printed; the hostile documents run once each and
// are also judged by the error text they print. Failures from both parts are added up and decide
// the exit status.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The defaults describe a failed run, so a child that never started is returned as it stands and
// counts as not ok.
struct measure {
    double seconds = 0;
    long peak_kib = 0;
    bool ok = false;
};

// Runs `argv` in a child process; its standard error goes to `errors` when given.
auto run(const std::vector<std::string>& argv, std::string* errors = nullptr) -> measure {
    std::vector<char*> args;
    // The pointers borrow the strings of argv, which outlive the spawn; the null pushed after them
    // marks the end of the list, as exec-style calls require.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The converted text is thrown away, so the parent has no output to drain and neither tool is
    // timed against a slow reader.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    int err_pipe[2] = {-1, -1};
    if (errors != nullptr && pipe(err_pipe) == 0) {
        posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
    }
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    measure m;
    // The p variant searches PATH for a bare name such as pandoc; a name with a slash, like our
    // own absolute path, is used directly.
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    // The parent must drop its copy of the write end before reading. While it stays open, read
    // never reports end of file and the loop below would hang.
    if (err_pipe[1] >= 0) close(err_pipe[1]);
    if (spawned != 0) {
        if (err_pipe[0] >= 0) close(err_pipe[0]);
        return m;
    }
    // The pipe is drained before the wait: a child that writes more than the pipe holds would
    // block, never exit, and leave wait4 waiting for it.
    if (err_pipe[0] >= 0) {
        char buf[4096];
        for (ssize_t n; (n = read(err_pipe[0], buf, sizeof buf)) > 0;) errors->append(buf, static_cast<std::size_t>(n));
        close(err_pipe[0]);
    }
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, whereas getrusage for children would give the
    // largest peak of all children waited for so far.
    wait4(pid, &status, 0, &usage);
    // The time runs from just before the spawn, so it includes process start-up for both tools.
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.peak_kib = usage.ru_maxrss;
    // A child killed by a signal, for example when memory runs out, is not WIFEXITED and so counts
    // as failed.
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return m;
}

// The 0 tells libzip not to take ownership of the bytes. It reads them only in zip_close, so data
// must stay alive and unchanged until then.
void add_entry(zip_t* z, const std::string& name, const std::string& data) {
    zip_source_t* s = zip_source_buffer(z, data.data(), data.size(), 0);
    zip_file_add(z, name.c_str(), s, ZIP_FL_OVERWRITE);
}

auto make_docx(const fs::path& path, int sections) -> void {
    std::string body;
    for (int s = 0; s < sections; ++s) {
        body += fmt::format(R"(<w:p><w:pPr><w:pStyle w:val="Heading1"/></w:pPr><w:r><w:t>Section {}</w:t></w:r></w:p>)", s);
        for (int p = 0; p < 8; ++p) {
            // Without xml:space="preserve" the blanks at the edges of a run may be dropped,
            // joining "covers" to "delivery dates".
            body += R"(<w:p><w:r><w:t xml:space="preserve">The quarterly plan covers </w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>delivery dates</w:t></w:r>)"
                    R"(<w:r><w:t xml:space="preserve">, staffing and </w:t></w:r><w:r><w:rPr><w:i/></w:rPr><w:t>open risks</w:t></w:r>)"
                    R"(<w:r><w:t xml:space="preserve"> for every team in the group, with notes on each milestone.</w:t></w:r></w:p>)";
        }
        // The level i % 2 gives 0, 1, 0, 1, so items 1 and 3 are nested under items 0 and 2.
        for (int i = 0; i < 4; ++i)
            body += fmt::format(R"(<w:p><w:pPr><w:numPr><w:ilvl w:val="{}"/><w:numId w:val="1"/></w:numPr></w:pPr><w:r><w:t>Item {}</w:t></w:r></w:p>)", i % 2, i);
        body += "<w:tbl>";
        for (int r = 0; r < 4; ++r) {
            body += "<w:tr>";
            for (int c = 0; c < 3; ++c) body += fmt::format("<w:tc><w:p><w:r><w:t>cell {} {}</w:t></w:r></w:p></w:tc>", r, c);
            body += "</w:tr>";
        }
        body += "</w:tbl>";
    }
    const std::string ns = R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
    const std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document " + ns + "><w:body>" + body + "</w:body></w:document>";
    const std::string styles = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:styles " + ns +
                               R"(><w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/></w:style></w:styles>)";
    // The list items name numId 1, which leads to abstractNum 0; that defines bullets for levels 0
    // and 1, the two levels used in the body.
    const std::string numbering = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:numbering " + ns +
                                  R"(><w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:numFmt w:val="bullet"/></w:lvl><w:lvl w:ilvl="1"><w:numFmt w:val="bullet"/></w:lvl></w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num></w:numbering>)";
    const std::string types = R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/><Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/><Override PartName="/word/numbering.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml"/></Types>)";
    const std::string root_rels = R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)";
    // These targets are relative to the folder of the document part, so styles.xml means
    // word/styles.xml.
    const std::string doc_rels = R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering" Target="numbering.xml"/></Relationships>)";
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    add_entry(z, "[Content_Types].xml", types);
    add_entry(z, "_rels/.rels", root_rels);
    add_entry(z, "word/document.xml", document);
    add_entry(z, "word/_rels/document.xml.rels", doc_rels);
    add_entry(z, "word/styles.xml", styles);
    add_entry(z, "word/numbering.xml", numbering);
    // The archive is written here, while the strings handed to add_entry are still in scope.
    zip_close(z);
}

auto make_html(const fs::path& path, int sections) -> void {
    std::string html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Large page</title><style>p{margin:0}</style></head><body>";
    for (int s = 0; s < sections; ++s) {
        html += fmt::format("<h2>Section {}</h2>", s);
        for (int p = 0; p < 6; ++p)
            html += "<p>The <strong>quarterly plan</strong> covers <em>delivery dates</em>, staffing and "
                    "<a href=\"https://example.org/risks\">open risks</a> for every team in the group.</p>";
        html += "<ul><li>First point</li><li>Second point<ul><li>Nested point</li></ul></li></ul>";
        html += "<table><tr><th>Name</th><th>Value</th></tr><tr><td>alpha</td><td>1</td></tr><tr><td>beta</td><td>2</td></tr></table>";
        html += "<pre><code>let total = items.reduce((a, b) =&gt; a + b, 0);</code></pre>";
    }
    html += "</body></html>";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before its size is read or a child opens it.
    std::ofstream(path, std::ios::binary) << html;
}

// Takes the run in the middle by time, but the highest peak of all runs, and is ok only if every
// run was. With 3 runs it picks index 1, with 4 index 2, the slower of the middle two. The list
// must not be empty.
auto median_of(std::vector<measure> runs) -> measure {
    std::sort(runs.begin(), runs.end(), [](const measure& a, const measure& b) { return a.seconds < b.seconds; });
    measure m = runs[runs.size() / 2];
    for (const auto& r : runs) {
        m.peak_kib = std::max(m.peak_kib, r.peak_kib);
        m.ok = m.ok && r.ok;
    }
    return m;
}

// Each hostile document converted once by ours, with its size, peak memory and answer.
auto hostile_section(const std::string& self) -> int {
    std::string pattern = (fs::temp_directory_path() / "zt-doc-hostile-XXXXXX").string();
    // mkdtemp writes the generated name over the X's in place, so pattern holds the real folder
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) return 1;
    const fs::path dir = pattern;
    const auto fixtures = zt::test::hostile::all_fixtures(dir);
    std::cout << "hostile documents (ours alone; the size of the file, then the peak memory of its conversion):\n";
    int failures = 0;
    for (const auto& f : fixtures) {
        std::string errors;
        const measure m = run({self, "--convert", f.path.string()}, &errors);
        while (!errors.empty() && errors.back() == '\n') errors.pop_back();
        // An empty expected_error demands success. Otherwise the child must fail with exactly that
        // text, compared after the newline that the --convert mode adds has been stripped; a crash
        // with no message does not match.
        const bool as_expected = f.expected_error.empty() ? m.ok : (!m.ok && errors == f.expected_error);
        if (!as_expected) ++failures;
        std::cout << fmt::format("  {:36} {:>10} KiB  peak {:7.1f} MiB  {:6.2f} s  {}{}\n", f.name, fs::file_size(f.path) / 1024,
                                 m.peak_kib / 1024.0, m.seconds, m.ok ? "converted" : errors,
                                 as_expected ? "" : "  (not the expected answer)");
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return failures;
}

}  // namespace

int main(int argc, char** argv) {
    // The mode that run relies on: the message alone goes to standard error and the status is 1 on
    // failure, which hostile_section compares with the expected answer.
    if (argc == 3 && std::string(argv[1]) == "--convert") {
        const auto md = zt::doc_convert::convert_doc_to_markdown(argv[2]);
        if (!md) {
            std::cerr << md.error().message << "\n";
            return 1;
        }
        std::fwrite(md->data(), 1, md->size(), stdout);
        return 0;
    }
    if (argc == 2 && std::string(argv[1]) == "--hostile") return hostile_section(fs::canonical("/proc/self/exe").string()) == 0 ? 0 : 1;
    // atoi gives 0 for text that is no number, and max lifts it to 1: "5" means 5 runs, "abc" 1,
    // no argument 3. At least one run is what median_of needs.
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::string pattern = (fs::temp_directory_path() / "zt-doc-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return 1;
    const fs::path dir = pattern;
    const fs::path docx = dir / "large.docx", html = dir / "large.html";
    // 1500 sections of 8 paragraphs make 12,000 body paragraphs, besides headings, list items and
    // table cells.
    make_docx(docx, 1500);
    make_html(html, 3000);
    const std::string self = fs::canonical("/proc/self/exe").string();

    std::cout << fmt::format("inputs: large.docx {} KiB, large.html {} KiB; median of {} runs\n", fs::file_size(docx) / 1024,
                             fs::file_size(html) / 1024, repeats);
    int failures = 0;
    for (const auto& [file, format] : {std::pair{docx, "docx"}, std::pair{html, "html"}}) {
        std::vector<measure> ours, theirs;
        // The tools take turns, so a slow drift in the machine's load falls on both rather than on
        // one.
        for (int i = 0; i < repeats; ++i) {
            ours.push_back(run({self, "--convert", file.string()}));
            theirs.push_back(run({"pandoc", "-f", format, "-t", "gfm", file.string()}));
        }
        const measure o = median_of(ours), p = median_of(theirs);
        if (!o.ok || !p.ok) ++failures;
        // Ratios below 1 favour our converter: 0.2 s against 0.8 s prints 0.250.
        std::cout << fmt::format(
            "{:5}  ours {:7.3f} s {:8.1f} MiB | pandoc {:7.3f} s {:8.1f} MiB | time ratio {:.3f}  peak memory ratio {:.3f}{}\n",
            format, o.seconds, o.peak_kib / 1024.0, p.seconds, p.peak_kib / 1024.0, o.seconds / p.seconds,
            static_cast<double>(o.peak_kib) / static_cast<double>(p.peak_kib), (o.ok && p.ok) ? "" : "  (a run failed)");
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    failures += hostile_section(self);
    // The count is reduced to 0 or 1 because an exit status keeps only its low 8 bits, and 256
    // failures would read as success.
    return failures == 0 ? 0 : 1;
}
