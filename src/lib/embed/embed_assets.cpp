//! Build-time generator: compresses every file of the built interface into one raw Brotli stream
//! and writes a C++ source that fills `zt::config::embedded_assets`, with the CSP hash sources of
//! every page's inline scripts.
//!
//! Usage: zt-embed-assets DIST_DIR OUTPUT_CPP

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <openssl/evp.h>

#include "common/ascii.hpp"

namespace fs = std::filesystem;

namespace {

auto read_all(const fs::path& p) -> std::string {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

auto compress(const std::string& bytes) -> std::string {
    size_t out_size = BrotliEncoderMaxCompressedSize(bytes.size());
    if (out_size == 0) out_size = bytes.size() + 1024;
    std::string out(out_size, '\0');
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                               reinterpret_cast<const uint8_t*>(bytes.data()), &out_size,
                               reinterpret_cast<uint8_t*>(out.data()))) {
        std::cerr << "zt-embed-assets: brotli compression failed\n";
        std::exit(1);
    }
    out.resize(out_size);
    return out;
}

auto sha256_source(const std::string& text) -> std::string {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha256(), nullptr);
    std::string b64(4 * ((len + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, static_cast<int>(len));
    b64.resize(static_cast<size_t>(n));
    return "'sha256-" + b64 + "'";
}

/// One <script> element of a page: its opening tag (as written and in lower case) and its text.
struct script_element {
    std::string tag;
    std::string tag_lower;
    std::string text;
};

auto script_elements(const std::string& html) -> std::vector<script_element> {
    std::vector<script_element> found;
    const std::string low = zt::ascii::to_lower(html);
    size_t at = 0;
    while ((at = low.find("<script", at)) != std::string::npos) {
        size_t tag_end = low.find('>', at);
        if (tag_end == std::string::npos) break;
        size_t close = low.find("</script", tag_end);
        if (close == std::string::npos) break;
        found.push_back({html.substr(at, tag_end - at), low.substr(at, tag_end - at),
                         html.substr(tag_end + 1, close - tag_end - 1)});
        at = close + 8;
    }
    return found;
}

/// The texts of the inline scripts of an HTML page: <script> elements without a src attribute.
/// JSON data blocks and other non-script types are no scripts to the policy and are left out.
auto inline_scripts(const std::string& html) -> std::vector<std::string> {
    std::vector<std::string> found;
    for (const auto& e : script_elements(html)) {
        const auto& tag = e.tag_lower;
        bool has_src = tag.find(" src=") != std::string::npos || tag.find(" src ") != std::string::npos;
        bool data_block = tag.find("application/json") != std::string::npos ||
                          tag.find("application/ld+json") != std::string::npos ||
                          tag.find("importmap") != std::string::npos;
        if (!has_src && !data_block) found.push_back(e.text);
    }
    return found;
}

/// The values of the src attributes of an HTML page's scripts that name a file of the site ("/…").
auto script_sources(const std::string& html) -> std::vector<std::string> {
    std::vector<std::string> found;
    for (const auto& e : script_elements(html)) {
        for (const char* attr : {" src=\"", " src='"}) {
            size_t a = e.tag_lower.find(attr);
            if (a == std::string::npos) continue;
            a += 6;
            size_t end = e.tag.find(e.tag[a - 1], a);
            if (end != std::string::npos && e.tag.compare(a, 1, "/") == 0 && e.tag.compare(a, 2, "//") != 0)
                found.push_back(e.tag.substr(a, end - a));
        }
    }
    return found;
}

/// Octal-escaped C++ string literal lines; octal escapes stop after three digits, so any byte may follow.
void write_literal(std::ostream& out, const std::string& bytes) {
    static const char* digits = "01234567";
    size_t col = 0;
    out << "    \"";
    for (unsigned char c : bytes) {
        out << '\\' << digits[(c >> 6) & 7] << digits[(c >> 3) & 7] << digits[c & 7];
        if (++col == 40) {
            out << "\"\n    \"";
            col = 0;
        }
    }
    out << "\"";
}

auto cpp_string(const std::string& s) -> std::string {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: zt-embed-assets DIST_DIR OUTPUT_CPP\n";
        return 2;
    }
    const fs::path dist = argv[1];
    std::map<std::string, fs::path> files;  // key -> path, sorted by key
    if (fs::is_directory(dist)) {
        for (const auto& e : fs::recursive_directory_iterator(dist)) {
            if (!e.is_regular_file()) continue;
            files.emplace("/" + fs::relative(e.path(), dist).generic_string(), e.path());
        }
    }
    if (files.empty())
        std::cerr << "zt-embed-assets: warning: " << dist.string()
                  << " holds no built interface; the program will embed an empty asset table\n";

    std::ostringstream out;
    out << "// Generated by zt-embed-assets from the built interface; do not edit.\n"
        << "#include <string>\n#include \"lib/embedded_interface.hpp\"\n\n"
        << "namespace {\n";
    size_t index = 0;
    std::map<std::string, std::vector<std::string>> page_hashes;
    // The start-up script that the pages load from the site. With its hash in "script-src" the
    // policy's hash rule is in force: inline scripts run only when their own hash is listed.
    std::vector<std::string> global_hashes;
    for (const auto& [key, path] : files) {
        if (!(key.size() >= 5 && key.compare(key.size() - 5, 5, ".html") == 0)) continue;
        for (const auto& src : script_sources(read_all(path))) {
            auto file = files.find(src.substr(0, src.find_first_of("?#")));
            if (file == files.end()) continue;
            auto hash = sha256_source(read_all(file->second));
            if (std::find(global_hashes.begin(), global_hashes.end(), hash) == global_hashes.end())
                global_hashes.push_back(std::move(hash));
        }
    }
    for (const auto& [key, path] : files) {
        const std::string bytes = read_all(path);
        const std::string packed = compress(bytes);
        out << "const char data_" << index << "[] =\n";
        write_literal(out, packed);
        out << ";\nconstexpr std::size_t size_" << index << " = " << packed.size() << ";\n";
        if (key.size() >= 5 && key.compare(key.size() - 5, 5, ".html") == 0) {
            auto& list = page_hashes[key];
            for (const auto& script : inline_scripts(bytes)) list.push_back(sha256_source(script));
        }
        ++index;
    }
    out << "}  // namespace\n\nnamespace zt::lib {\n\n"
        << "auto embedded_interface() -> config::embedded_assets {\n"
        << "    config::embedded_assets a;\n";
    index = 0;
    for (const auto& [key, path] : files) {
        out << "    a.files.emplace(" << cpp_string(key) << ", config::asset_stream::borrowed({data_" << index << ", size_"
            << index << "}));\n";
        ++index;
    }
    out << "    a.global_hashes = {";
    for (size_t i = 0; i < global_hashes.size(); ++i) out << (i ? ", " : "") << cpp_string(global_hashes[i]);
    out << "};\n";
    for (const auto& [key, hashes] : page_hashes) {
        out << "    a.page_hashes[" << cpp_string(key) << "] = {";
        for (size_t i = 0; i < hashes.size(); ++i) out << (i ? ", " : "") << cpp_string(hashes[i]);
        out << "};\n";
    }
    out << "    return a;\n}\n\n"
        << "auto embedded_interface_file_count() -> std::size_t { return " << files.size() << "; }\n\n"
        << "}  // namespace zt::lib\n";

    const fs::path target = argv[2];
    const std::string text = out.str();
    fs::create_directories(target.parent_path());
    std::ofstream f(target, std::ios::binary | std::ios::trunc);
    f << text;
    return f.good() ? 0 : 1;
}
