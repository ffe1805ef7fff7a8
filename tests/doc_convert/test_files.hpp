/*
 * Builds document packages as byte strings in memory and provides a scratch directory for tests
 * that need real files. make_zip does the archive work: libzip writes into a buffer, closing the
 * archive completes it, and the bytes are then read back. docx_with_body puts a body into a
 * document part and passes it to make_zip. forge_sizes patches finished archive bytes, so it comes
 * after either of them.
 */
#pragma once
// Helpers for document tests: a temporary folder that cleans itself, and zip archives built
// in memory with libzip.

#include <stdlib.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zt::test {

// Owns its directory for the object's lifetime. Copying is deleted because two owners would both
// remove the same folder.
class temp_folder {
public:
    temp_folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zt-doc-convert-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and the
        // real path is known only afterwards.
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~temp_folder() {
        std::error_code ec;
        // The overload with an error code is used so that a failed removal does not throw out of
        // the destructor.
        std::filesystem::remove_all(path_, ec);
    }
    temp_folder(const temp_folder&) = delete;
    auto operator=(const temp_folder&) -> temp_folder& = delete;

    [[nodiscard]] auto path() const -> const std::filesystem::path& { return path_; }
    /// Writes `bytes` to `name` inside the folder and answers its path.
    auto write(const std::string& name, const std::string& bytes) const -> std::string {
        const auto p = path_ / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }

private:
    std::filesystem::path path_;
};

/// A zip archive of the given entries (deflated), as bytes.
inline auto make_zip(const std::vector<std::pair<std::string, std::string>>& entries) -> std::string {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (archive == nullptr) throw std::runtime_error("zip_open_from_source");
    // Closing the archive gives up its reference to the buffer. This extra one keeps the buffer
    // alive for reading and is released by zip_source_free below.
    zip_source_keep(buffer);
    for (const auto& [name, data] : entries) {
        // libzip refers to the caller's bytes without copying them, so entries must stay alive
        // until zip_close has compressed them.
        zip_source_t* s = zip_source_buffer(archive, data.data(), data.size(), 0);
        const zip_int64_t index = zip_file_add(archive, name.c_str(), s, ZIP_FL_OVERWRITE);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
    }
    if (zip_close(archive) != 0) throw std::runtime_error("zip_close");
    zip_source_open(buffer);
    zip_source_seek(buffer, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    std::string out(static_cast<std::size_t>(size), '\0');
    zip_source_read(buffer, out.data(), static_cast<zip_uint64_t>(size));
    zip_source_close(buffer);
    zip_source_free(buffer);
    zip_error_fini(&error);
    return out;
}

/// Rewrites the uncompressed size recorded for every entry, as a forged archive would.
inline auto forge_sizes(std::string zip, std::uint32_t size) -> std::string {
    // Stores four bytes, lowest first, as zip does: 0x01020304 becomes 04 03 02 01.
    auto put = [&](std::size_t at) {
        for (int i = 0; i < 4; ++i) zip[at + static_cast<std::size_t>(i)] = static_cast<char>((size >> (8 * i)) & 0xFF);
    };
    // The size sits 22 bytes into a local header and 24 into a central directory record, so the
    // two are patched in separate passes.
    for (std::size_t at = 0; (at = zip.find("PK\x03\x04", at)) != std::string::npos; at += 4) put(at + 22);
    for (std::size_t at = 0; (at = zip.find("PK\x01\x02", at)) != std::string::npos; at += 4) put(at + 24);
    return zip;
}

inline const std::string content_types = R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)";

/// A minimal Word package around a body.
inline auto docx_with_body(const std::string& body_xml) -> std::string {
    const std::string doc = R"(<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)" +
                            body_xml + "</w:body></w:document>";
    return make_zip({{"[Content_Types].xml", content_types}, {"word/document.xml", doc}});
}

}  // namespace zt::test
