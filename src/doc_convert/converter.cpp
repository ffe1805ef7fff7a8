/*
 * Picks a converter for a document and runs it within the limits of its settings. The size is
 * tested first, then the leading signature decides between package, PDF refusal and the formats
 * chosen by name. Packages go through convert_package, the others through convert_markup, and both
 * run inside within_budget, which turns an exhausted budget into an ordinary error. Each public
 * function opens one budget scope at most, as scopes do not nest.
 */
#include "doc_convert/converter.hpp"

#include <array>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "common/ascii.hpp"
#include "doc_convert/detail/formats.hpp"
#include "doc_convert/detail/html_to_md.hpp"

namespace zt::doc_convert {

namespace {

auto io_error() { return zt::fail("I/O error", zt::error_kind::io); }

auto too_large(std::uintmax_t size, std::size_t limit) {
    return zt::fail(fmt::format("input too large: {} bytes exceeds limit of {} bytes", size, limit),
                    zt::error_kind::invalid_argument);
}

// "a/Report.DOCX" gives "docx" and "x.tar.gz" gives "gz". A name whose only dot is its first
// character, such as ".html", has no extension.
auto lower_extension(const std::string& path) -> std::string {
    const std::string name = std::filesystem::path(path).filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    return ascii::to_lower(std::string_view(name).substr(dot + 1));
}

// The three ways a ZIP file can begin: with an entry, with the end record of an empty archive, or
// with the marker of a split one.
auto is_zip(std::string_view b) -> bool {
    return b.size() >= 4 && b[0] == 'P' && b[1] == 'K' &&
           ((b[2] == '\x03' && b[3] == '\x04') || (b[2] == '\x05' && b[3] == '\x06') || (b[2] == '\x07' && b[3] == '\x08'));
}

auto is_pdf(std::string_view b) -> bool { return b.starts_with("%PDF-"); }

auto pdf_refusal() { return zt::fail("pdf: PDF documents are not supported", zt::error_kind::invalid_argument); }

// Formats that are not packages: held whole and parsed whole.
enum class markup { none, html, text, csv, json, notebook };

// Compares exactly, so "HTML" gives none. convert_file lowers the extension first; convert_bytes
// passes its caller's hint on as it came.
auto markup_of(std::string_view format) -> markup {
    if (format == "html" || format == "htm" || format == "xhtml") return markup::html;
    if (format == "txt" || format == "text" || format == "md" || format == "markdown") return markup::text;
    if (format == "csv") return markup::csv;
    if (format == "json") return markup::json;
    if (format == "ipynb") return markup::notebook;
    return markup::none;
}

auto is_package_format(std::string_view format) -> bool { return format == "docx" || format == "pptx" || format == "xlsx"; }

// The main part inside decides, not the name: a Word document called x.xlsx is still converted as
// Word.
auto convert_package(detail::package& pkg) -> zt::result<std::string> {
    if (pkg.has("word/document.xml")) return detail::docx_to_markdown(pkg);
    if (pkg.has("ppt/presentation.xml")) return detail::pptx_to_markdown(pkg);
    if (pkg.has("xl/workbook.xml")) return detail::xlsx_to_markdown(pkg);
    return zt::fail("unsupported format: zip", zt::error_kind::invalid_argument);
}

auto convert_markup(std::string_view bytes, markup kind) -> zt::result<std::string> {
    switch (kind) {
        case markup::html: return detail::html_to_markdown(bytes);
        case markup::text: return detail::text_to_markdown(bytes);
        case markup::csv: return detail::csv_to_markdown(bytes);
        case markup::json: return detail::json_to_markdown(bytes);
        case markup::notebook: return detail::notebook_to_markdown(bytes);
        case markup::none: break;
    }
    // Callers turn `none` away beforehand with a message that names the format; this return covers
    // the remaining path out of the switch.
    return zt::fail("unsupported format", zt::error_kind::invalid_argument);
}

// Runs one conversion inside its budget: a bound that runs out is the conversion's answer.
template <typename F>
auto within_budget(const convert_settings& settings, F&& convert) -> zt::result<std::string> {
    // Opened before the conversion starts, because outside a scope nothing is counted. Only
    // budget_exceeded is caught; other exceptions pass through.
    detail::budget_scope scope(settings.budget);
    try {
        return convert();
    } catch (const detail::budget_exceeded& e) {
        return zt::fail(e.what(), zt::error_kind::invalid_argument);
    }
}

// The first bytes of a file, enough for the signatures.
auto leading_bytes(std::ifstream& in) -> std::string {
    std::array<char, 8> head{};
    in.read(head.data(), head.size());
    // gcount keeps a file shorter than eight bytes at its true length, without zero padding.
    return std::string(head.data(), static_cast<std::size_t>(in.gcount()));
}

}  // namespace

auto convert_bytes(std::string_view bytes, std::string_view format, const convert_settings& settings)
    -> zt::result<std::string> {
    if (bytes.size() > settings.input_limit) return too_large(bytes.size(), settings.input_limit);
    // The content's signature wins over the name for packages and PDF.
    if (is_zip(bytes) || (is_package_format(format) && !is_pdf(bytes))) {
        return within_budget(settings, [&]() -> zt::result<std::string> {
            auto pkg = detail::package::open(bytes, settings.package);
            if (!pkg) return zt::fail(pkg.error());
            return convert_package(*pkg);
        });
    }
    if (is_pdf(bytes)) return pdf_refusal();
    const markup kind = markup_of(format);
    if (kind == markup::none) return zt::fail(fmt::format("unsupported format: {}", format), zt::error_kind::invalid_argument);
    // The second, separate limit is tested only once the input is known to be parsed whole.
    if (bytes.size() > settings.markup_input_limit) return too_large(bytes.size(), settings.markup_input_limit);
    return within_budget(settings, [&] { return convert_markup(bytes, kind); });
}

// Skips the signature tests, so a page that happens to start with "PK" or "%PDF-" is still read as
// HTML. Only the markup limit applies.
auto convert_html(std::string_view bytes, const convert_settings& settings) -> zt::result<std::string> {
    if (bytes.size() > settings.markup_input_limit) return too_large(bytes.size(), settings.markup_input_limit);
    return within_budget(settings, [&] { return detail::html_to_markdown(bytes); });
}

auto convert_file(const std::string& path, const convert_settings& settings) -> zt::result<std::string> {
    std::error_code ec;
    const std::filesystem::path p(path);
    // Only regular files: a folder, a FIFO or a device is an I/O error, never a blocking read.
    if (path.empty() || !std::filesystem::is_regular_file(p, ec) || ec) return io_error();
    const std::uintmax_t size = std::filesystem::file_size(p, ec);
    if (ec) return io_error();
    if (size > settings.input_limit) return too_large(size, settings.input_limit);

    std::ifstream in(p, std::ios::binary);
    if (!in) return io_error();
    const std::string head = leading_bytes(in);
    // Only bad() counts as a failure here: a file shorter than the buffer sets the end and fail
    // bits, which is normal.
    if (in.bad()) return io_error();
    // A package is read part by part from the file, never held whole.
    if (is_zip(head)) {
        // The package opens the path itself, so this stream is no longer needed.
        in.close();
        return within_budget(settings, [&]() -> zt::result<std::string> {
            auto pkg = detail::package::open_file(path, settings.package);
            if (!pkg) return zt::fail(pkg.error());
            return convert_package(*pkg);
        });
    }
    if (is_pdf(head)) return pdf_refusal();
    const std::string format = lower_extension(path);
    // The name promises a package but the signature is absent, so the file is refused without
    // being opened as one.
    if (is_package_format(format)) return zt::fail("failed to read ZIP archive", zt::error_kind::parse);
    const markup kind = markup_of(format);
    if (kind == markup::none) return zt::fail(fmt::format("unsupported format: {}", format), zt::error_kind::invalid_argument);
    // The other formats are held and parsed whole, so they have a limit of their own.
    if (size > settings.markup_input_limit) return too_large(size, settings.markup_input_limit);

    // The leading bytes are kept rather than read again. For a file of 20 bytes the string grows
    // to 20 and the other 12 are read in at offset 8; a file of up to 8 bytes is already complete.
    std::string bytes = head;
    if (size > head.size()) {
        bytes.resize(static_cast<std::size_t>(size));
        in.read(bytes.data() + head.size(), static_cast<std::streamsize>(size - head.size()));
        // Fewer bytes than announced means the file shrank after its size was taken.
        if (static_cast<std::uintmax_t>(in.gcount()) != size - head.size()) return io_error();
    }
    // A file that grew after its size was taken is read no further than the limit.
    if (in.peek() != std::char_traits<char>::eof()) {
        std::string more(64 * 1024, '\0');
        // The last read usually fails for being short yet still delivers bytes, so the loop also
        // goes on while gcount is above zero.
        while (in.read(more.data(), static_cast<std::streamsize>(more.size())) || in.gcount() > 0) {
            bytes.append(more.data(), static_cast<std::size_t>(in.gcount()));
            // Tested after every block, so the text passes the limit by one block at most before
            // it is refused.
            if (bytes.size() > settings.markup_input_limit) return too_large(bytes.size(), settings.markup_input_limit);
        }
    }
    if (in.bad()) return io_error();
    return within_budget(settings, [&] { return convert_markup(bytes, kind); });
}

}  // namespace zt::doc_convert
