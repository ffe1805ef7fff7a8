// The shell's reading of the compiled-in configuration: page policy, own origin, settings, asset scope.

#include "shell/access/app_rules.hpp"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "shell/access/access.hpp"

namespace zt::shell {

// Answers the shell's questions about the compiled-in configuration: it builds the page policy
// header, recognises the application's own pages, reads plugin settings and admits asset paths.
// The functions work from their arguments and share no changing state. content_security_policy
// asks is_verbatim_directive before extending a directive; that setting is either one flag for all
// directives or a list of names.
auto is_verbatim_directive(const config::app_config& cfg, std::string_view directive) -> bool {
    if (auto all = std::get_if<bool>(&cfg.verbatim_csp_directives)) return *all;
    const auto& names = std::get<std::vector<std::string>>(cfg.verbatim_csp_directives);
    return std::find(names.begin(), names.end(), directive) != names.end();
}

// Extras only lengthen a configured directive: "script-src 'self'" with the extra "'nonce-1'"
// becomes "script-src 'self' 'nonce-1'", but without a configured script-src that extra is
// dropped. No configured policy gives an empty string.
auto content_security_policy(const config::app_config& cfg, const std::vector<std::string>& extra_script_sources,
                             const std::vector<std::string>& extra_default_sources) -> std::string {
    std::string out;
    if (!cfg.content_security_policy) return out;
    for (const auto& [name, sources] : *cfg.content_security_policy) {
        if (!out.empty()) out += "; ";
        out += name;
        out += ' ';
        out += sources;
        const auto* extra = name == "script-src" ? &extra_script_sources : name == "default-src" ? &extra_default_sources : nullptr;
        if (extra && !is_verbatim_directive(cfg, name))
            for (const auto& s : *extra) {
                out += ' ';
                out += s;
            }
    }
    return out;
}

auto is_app_origin(std::string_view origin, bool dev_build) -> bool {
    auto u = config::parse_url(origin);
    if (!u) return false;
    // An origin is scheme, host and port; anything after them is the page's path and does not count.
    if (u->scheme == config::interface_scheme && u->host == config::interface_host && !u->port) return true;
    if (!dev_build) return false;
    // Parsed once, on the first development call that gets this far.
    static const auto dev = config::parse_url("http://localhost:5174/");
    return dev && u->scheme == dev->scheme && u->host == dev->host && u->port == dev->port;
}

auto require_literal_leading_dot(const config::app_config& cfg) -> bool {
    auto it = cfg.plugin_settings.find("fs");
    if (it == cfg.plugin_settings.end() || !it->second.is_object()) return false;
    auto v = it->second.find("requireLiteralLeadingDot");
    // Only a JSON true switches it on; a missing key or the text "true" reads as false.
    return v != it->second.end() && v->is_boolean() && v->get<bool>();
}

auto deep_link_schemes(const config::app_config& cfg) -> std::vector<std::string> {
    std::vector<std::string> out;
    auto it = cfg.plugin_settings.find("deep-link");
    if (it == cfg.plugin_settings.end()) return out;
    // Missing keys fall back to an empty object or array, so they yield no schemes.
    const auto& desktop = it->second.value("desktop", nlohmann::ordered_json::object());
    for (const auto& s : desktop.value("schemes", nlohmann::ordered_json::array()))
        if (s.is_string()) out.push_back(s.get<std::string>());
    return out;
}

// Schemes are compared exactly, letter case included; with none configured every scheme is
// refused.
auto check_deep_link_scheme(const config::app_config& cfg, std::string_view scheme) -> zt::result<void> {
    for (const auto& s : deep_link_schemes(cfg))
        if (s == scheme) return {};
    return zt::fail(fmt::format("The scheme {} is not configured for deep links", scheme), error_kind::denied);
}

auto check_asset_path(const config::app_config& cfg, const std::string& requested, const std::string& data_folder)
    -> zt::result<std::string> {
    auto refuse = [&] { return zt::fail(fmt::format("asset protocol not configured to allow the path: {}", requested), error_kind::denied); };
    auto norm = normalize_absolute(requested);
    if (!norm) return refuse();
    // Matches one form of the path against each scope entry. An entry whose pattern or base folder
    // cannot be worked out is skipped and the next one tried.
    auto admitted = [&](const std::string& path, bool canonical) {
        for (const auto& text : cfg.asset_scope) {
            std::string rest;
            std::optional<std::string> base;
            if (text.starts_with("$DATAFOLDER")) {
                base = normalize_absolute(data_folder);
                rest = text.substr(11);
            } else {
                auto p = compile_path_pattern(text);
                if (!p) continue;
                auto b = resolve_base_directory(p->variable);
                if (b) base = normalize_absolute(b->string());
                rest = text.substr(p->variable.size());
            }
            if (!base) continue;
            // The base must be resolved like the path: if the data folder is a link to "/mnt/d", a
            // resolved "/mnt/d/a.png" would not lie below the folder as written.
            if (canonical) {
                std::error_code ec;
                auto cb = std::filesystem::weakly_canonical(*base, ec);
                if (!ec) base = normalize_absolute(cb.string());
                if (!base) continue;
            }
            auto pattern = compile_path_pattern("/x" + rest);  // the glob below the folder
            if (!pattern) continue;
            pattern->components.erase(pattern->components.begin());
            path_pattern below{"$BASE", pattern->components, text};
            if (path_matches(below, *base, path)) return true;
        }
        return false;
    };
    std::error_code ec;
    auto canon = std::filesystem::weakly_canonical(*norm, ec);
    auto canon_norm = ec ? norm : normalize_absolute(canon.string());
    // Both forms must pass, so a link inside the folder that points elsewhere is refused. The
    // caller gets the written form, with its links unresolved.
    if (!admitted(*norm, false) || !canon_norm || !admitted(*canon_norm, true)) return refuse();
    return *norm;
}

}  // namespace zt::shell
