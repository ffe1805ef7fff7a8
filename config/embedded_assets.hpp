#pragma once
//! The interface files compiled into the program, one Brotli stream per file.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zt::config {

/// One file's Brotli stream. The compiled-in table borrows its streams from the program's read-only
/// data, so no stream is copied, nor even read from the program file, before its file is asked for;
/// a table made at run time (a test's) holds its streams itself.
class asset_stream {
public:
    asset_stream() = default;
    /// A stream the table holds.
    asset_stream(std::string held)  // NOLINT(google-explicit-constructor): tables are filled from strings
        : held_(std::make_shared<const std::string>(std::move(held))), bytes_(*held_) {}
    /// A stream that lives as long as the program: the compiled-in data.
    [[nodiscard]] static auto borrowed(std::string_view bytes) -> asset_stream {
        asset_stream s;
        s.bytes_ = bytes;
        return s;
    }
    [[nodiscard]] auto bytes() const -> std::string_view { return bytes_; }

private:
    std::shared_ptr<const std::string> held_;  // copies share it, so `bytes_` stays valid
    std::string_view bytes_;
};

/// The built interface, filled at build time and never changed at run time.
struct embedded_assets {
    /// Key "/" + path in the interface's build folder ("/index.html") -> raw Brotli stream.
    std::map<std::string, asset_stream> files;
    /// CSP hash sources ("'sha256-…'") that apply to every page.
    std::vector<std::string> global_hashes;
    /// CSP hash sources of one page's inline scripts, by key.
    std::map<std::string, std::vector<std::string>> page_hashes;
};

}  // namespace zt::config
