#include "doc_convert/converter.hpp"

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "doc_convert/detail/formats.hpp"
#include "doc_convert/detail/html_to_md.hpp"

namespace zt::doc_convert {

namespace {

auto io_error() { return zt::fail("I/O error", zt::error_kind::io); }

auto too_large(std::uintmax_t size, std::size_t limit) {
    return zt::fail(fmt::format("input too large: {} bytes exceeds limit of {} bytes", size, limit),
                    zt::error_kind::invalid_argument);
}

auto lower_extension(const std::string& path) -> std::string {
    const std::string name = std::filesystem::path(path).filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

auto is_zip(std::string_view b) -> bool {
    return b.size() >= 4 && b[0] == 'P' && b[1] == 'K' &&
           ((b[2] == '\x03' && b[3] == '\x04') || (b[2] == '\x05' && b[3] == '\x06') || (b[2] == '\x07' && b[3] == '\x08'));
}

auto convert_package(std::string_view bytes, const convert_settings& settings) -> zt::result<std::string> {
    auto pkg = detail::package::open(bytes, settings.package);
    if (!pkg) return zt::fail(pkg.error());
    if (pkg->has("word/document.xml")) return detail::docx_to_markdown(*pkg);
    if (pkg->has("ppt/presentation.xml")) return detail::pptx_to_markdown(*pkg);
    if (pkg->has("xl/workbook.xml")) return detail::xlsx_to_markdown(*pkg);
    return zt::fail("unsupported format: zip", zt::error_kind::invalid_argument);
}

}  // namespace

auto convert_bytes(std::string_view bytes, std::string_view format, const convert_settings& settings)
    -> zt::result<std::string> {
    if (bytes.size() > settings.input_limit) return too_large(bytes.size(), settings.input_limit);
    // The content's signature wins over the name for packages and PDF.
    if (is_zip(bytes)) return convert_package(bytes, settings);
    if (bytes.starts_with("%PDF-")) return zt::fail("pdf: PDF documents are not supported", zt::error_kind::invalid_argument);
    if (format == "html" || format == "htm" || format == "xhtml") return detail::html_to_markdown(bytes);
    if (format == "docx" || format == "pptx" || format == "xlsx") return convert_package(bytes, settings);
    if (format == "txt" || format == "text" || format == "md" || format == "markdown") return detail::text_to_markdown(bytes);
    if (format == "csv") return detail::csv_to_markdown(bytes);
    if (format == "json") return detail::json_to_markdown(bytes);
    if (format == "ipynb") return detail::notebook_to_markdown(bytes);
    return zt::fail(fmt::format("unsupported format: {}", format), zt::error_kind::invalid_argument);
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
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(size));
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    if (static_cast<std::uintmax_t>(in.gcount()) != size) return io_error();
    // A file that grew after its size was taken is read no further than the limit.
    if (in.peek() != std::char_traits<char>::eof()) {
        std::string more(64 * 1024, '\0');
        while (in.read(more.data(), static_cast<std::streamsize>(more.size())) || in.gcount() > 0) {
            bytes.append(more.data(), static_cast<std::size_t>(in.gcount()));
            if (bytes.size() > settings.input_limit) return too_large(bytes.size(), settings.input_limit);
        }
    }
    if (in.bad()) return io_error();
    return convert_bytes(bytes, lower_extension(path), settings);
}

}  // namespace zt::doc_convert
