#pragma once
//! Which font families the system can draw, asked of fontconfig: the web view finds its fonts there,
//! and the interface leaves out of its font stack the families that would only be searched in vain.

#include <string>
#include <vector>

namespace zt::lib::fonts {

/// Per family (a name as the style sheet writes it, without quotes): whether fontconfig has a font
/// of that family, full or PostScript name, or an installed family the configuration puts in for it
/// ahead of the fallbacks every family gets. When in doubt a family counts as installed.
[[nodiscard]] auto families_installed(const std::vector<std::string>& families) -> std::vector<bool>;

}  // namespace zt::lib::fonts
