#pragma once
//! The interface files compiled into the program, one Brotli stream per file.

#include <map>
#include <string>
#include <vector>

namespace zt::config {

/// The built interface, filled at build time and never changed at run time.
struct embedded_assets {
    /// Key "/" + path in the interface's build folder ("/index.html") -> raw Brotli stream.
    std::map<std::string, std::string> files;
    /// CSP hash sources ("'sha256-…'") that apply to every page.
    std::vector<std::string> global_hashes;
    /// CSP hash sources of one page's inline scripts, by key.
    std::map<std::string, std::vector<std::string>> page_hashes;
};

}  // namespace zt::config
