// Font families through fontconfig's current configuration, the one the web view's process loads.

#include "lib/router/font_families.hpp"

#include <algorithm>
#include <memory>

#include <fontconfig/fontconfig.h>

namespace zt::lib::fonts {
namespace {

struct pattern_free {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct object_set_free {
    void operator()(FcObjectSet* s) const { FcObjectSetDestroy(s); }
};
struct font_set_free {
    void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
using pattern_ptr = std::unique_ptr<FcPattern, pattern_free>;

auto names_pattern(const char* object, const std::string& name) -> pattern_ptr {
    pattern_ptr p(FcPatternCreate());
    if (p) FcPatternAddString(p.get(), object, reinterpret_cast<const FcChar8*>(name.c_str()));
    return p;
}

/// The families a request for `family` becomes after the configuration's substitutions, in order.
auto substituted(const std::string& family) -> std::vector<std::string> {
    auto p = names_pattern(FC_FAMILY, family);
    if (!p || !FcConfigSubstitute(nullptr, p.get(), FcMatchPattern)) return {family};
    std::vector<std::string> out;
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(p.get(), FC_FAMILY, i, &name) == FcResultMatch; ++i)
        out.emplace_back(reinterpret_cast<const char*>(name));
    return out;
}

/// Whether some font carries `name` as its family, full or PostScript name.
auto has_font(const std::string& name) -> bool {
    std::unique_ptr<FcObjectSet, object_set_free> objects(FcObjectSetBuild(FC_FAMILY, nullptr));
    if (!objects) return true;
    for (const char* object : {FC_FAMILY, FC_FULLNAME, FC_POSTSCRIPT_NAME}) {
        auto p = names_pattern(object, name);
        if (!p) return true;
        std::unique_ptr<FcFontSet, font_set_free> fonts(FcFontList(nullptr, p.get(), objects.get()));
        if (!fonts || fonts->nfont > 0) return true;
    }
    return false;
}

}  // namespace

auto families_installed(const std::vector<std::string>& families) -> std::vector<bool> {
    if (!FcInit()) return std::vector<bool>(families.size(), true);
    // What every family gets appended: the same substitutions of a name no font has, minus that name.
    auto fallbacks = substituted("zentrove-no-such-font-family");
    if (!fallbacks.empty()) fallbacks.erase(fallbacks.begin());

    std::vector<bool> out;
    out.reserve(families.size());
    for (const auto& family : families) {
        auto own = substituted(family);
        // Only the families put in for this one count; when the general tail is not where it is
        // expected, everything counts, and the common fallbacks make the family count as installed.
        if (own.size() >= fallbacks.size() &&
            std::equal(fallbacks.rbegin(), fallbacks.rend(), own.rbegin()))
            own.resize(own.size() - fallbacks.size());
        if (std::find(own.begin(), own.end(), family) == own.end()) own.insert(own.begin(), family);
        out.push_back(std::any_of(own.begin(), own.end(), has_font));
    }
    return out;
}

}  // namespace zt::lib::fonts
