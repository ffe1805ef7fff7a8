/*
 * Resolves request paths to files of the compiled-in table, and local paths to files on disk, and
 * wraps either in an asset_response. For the table, serve_asset finds the key, fetches its bytes
 * and passes both to answer_asset, which adds the type and, for a page, the policy; a caller that
 * already holds the bytes can start at answer_asset. Local files go through check_asset_path
 * instead and get no policy. Nothing here keeps state between calls.
 */
#include "shell/asset_service.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <utility>

#include <fmt/format.h>

#include "common/ascii.hpp"
#include "shell/access/app_rules.hpp"
#include "shell/app_context.hpp"
#include "shell/embedded_assets.hpp"

namespace zt::shell {

auto resolve_asset_key(const config::embedded_assets& assets, std::string_view request_path)
    -> std::optional<std::string> {
    std::string_view raw = request_path;
    // Dropped before decoding, so an encoded slash at the end, "%2F", stays part of the name. The
    // leading slash goes after decoding, so there the encoded form counts too.
    if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
    std::string path = ascii::percent_decode(raw);
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    if (path.empty()) path = "index.html";

    const std::string key = "/" + path;
    // For "/notes/" the candidates are "/notes", "/notes.html", "/notes/index.html" and
    // "/index.html"; the last lets an unknown path load the page shell instead of failing.
    for (const std::string& candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")})
        if (assets.files.contains(candidate)) return candidate;
    return std::nullopt;
}

auto mime_type_for(std::string_view name) -> std::string {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> types{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".otf", "font/otf"},
        {".txt", "text/plain"},
        {".wasm", "application/wasm"},
        {".xml", "application/xml"},
        {".pdf", "application/pdf"},
        {".webmanifest", "application/manifest+json"},
    }};
    const std::string lower = ascii::to_lower(name);
    // The dot is part of each suffix, so "a.mjs" does not match ".js" and the order of the table
    // does not matter.
    for (const auto& [ext, type] : types)
        if (lower.ends_with(ext)) return std::string(type);
    return "application/octet-stream";
}

auto serve_asset(const app_context& ctx, std::string_view request_path, const std::vector<std::string>& extra_origins)
    -> result<asset_response> {
    auto key = resolve_asset_key(ctx.assets, request_path);
    if (!key) return fail(fmt::format("asset not found: {}", request_path), error_kind::not_found);
    return answer_asset(ctx, *key, asset_bytes(ctx.assets, *key), extra_origins);
}

auto answer_asset(const app_context& ctx, const std::string& key, std::optional<std::string> bytes,
                  const std::vector<std::string>& extra_origins) -> result<asset_response> {
    // Missing bytes mean a known key whose data did not unpack, hence internal and not not_found.
    if (!bytes) return fail(fmt::format("asset could not be decompressed: {}", key), error_kind::internal);

    asset_response r{key, mime_type_for(key), std::move(*bytes), std::nullopt};
    if (key.ends_with(".html")) {
        // The shell injects its own scripts as user scripts, which the policy does not govern, so
        // script-src gains only the recorded hashes.
        std::vector<std::string> extra = ctx.assets.global_hashes;
        if (auto page = ctx.assets.page_hashes.find(key); page != ctx.assets.page_hashes.end())
            extra.insert(extra.end(), page->second.begin(), page->second.end());
        r.csp = content_security_policy(ctx.config, extra, extra_origins);
        r.mime_type = "text/html";
    }
    return r;
}

auto serve_local_file(const app_context& ctx, std::string_view request_path, const std::string& data_folder)
    -> result<asset_response> {
    std::string path = ascii::percent_decode(request_path);
    // "/%2Fhome%2F…" decodes to "//home/…": the host part of the URL is dropped, the path stays absolute.
    while (path.size() > 1 && path[0] == '/' && path[1] == '/') path.erase(0, 1);
    // From here on the file is opened by the path the check returned, while messages quote the
    // requested one.
    auto admitted = check_asset_path(ctx.config, path, data_folder);
    if (!admitted) return fail(admitted.error());
    std::error_code ec;
    auto size = std::filesystem::file_size(*admitted, ec);
    // A missing file sets ec; a directory or device is caught by the second test.
    if (ec || !std::filesystem::is_regular_file(*admitted, ec))
        return fail(fmt::format("asset not found: {}", path), error_kind::not_found);
    // Tested before the buffer is allocated; a file of exactly 536870912 bytes still passes.
    if (size > max_local_file) return fail(fmt::format("the file is too large to show: {}", path), error_kind::invalid_argument);
    std::ifstream in(*admitted, std::ios::binary);
    std::string body(static_cast<size_t>(size), '\0');
    // A file that could not be opened fails here as well, and so does one that shrank since its
    // size was taken.
    if (!in.read(body.data(), static_cast<std::streamsize>(size)))
        return fail(fmt::format("could not read {}", path), error_kind::io);
    return asset_response{*admitted, mime_type_for(*admitted), std::move(body), std::nullopt};
}

}  // namespace zt::shell
