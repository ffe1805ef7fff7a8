/*
 * Turns HTTP requests into responses for the bridge's plain routes and passes accepted data to the
 * application as events. The login and mindmap handlers check the Origin header first, then
 * decode, and emit only once decoding has succeeded, so a refused request has no effect on the
 * application. Decoding failures go out as plain text without cross-origin headers, while the
 * other answers carry them. The body decoder lets the JSON library judge the syntax, then walks
 * the same text again to find duplicates and report positions.
 */
#include "mcp/router/routes.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <boost/beast/http/field.hpp>
#include <fmt/format.h>

#include "common/ascii.hpp"
#include "common/json_reader.hpp"
#include "common/log.hpp"
#include "common/utf8.hpp"
#include "mcp/common/mindmap/arguments.hpp"

namespace zt::mcp::router {

namespace http = boost::beast::http;
using json = nlohmann::json;

namespace {

// The returned view points into the request's own storage, so it must not outlive the request or a
// change to its headers.
auto header(const http_request& req, http::field f) -> std::optional<std::string_view> {
    auto it = req.find(f);
    if (it == req.end()) return std::nullopt;
    return std::string_view(it->value());
}

auto visible_ascii(std::string_view s) -> bool {
    // The unsigned parameter matters: with a signed char, bytes from 0x80 up would turn negative,
    // and the range test would depend on the platform.
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c == '\t' || (c >= 0x20 && c <= 0x7e); });
}

// The comparison is exact, including scheme, port and letter case. A request without an Origin
// header does not count as coming from the cloud application.
auto from_cloud(const http_request& req, const route_settings& s) -> bool {
    auto origin = header(req, http::field::origin);
    return origin && *origin == s.cloud_web_origin;
}

// Parameters are cut off and case is ignored, so "Application/JSON; charset=utf-8" passes, as does
// "application/problem+json". The length test turns down a subtype that is nothing but "+json".
auto is_json_media_type(std::string_view ct) -> bool {
    auto media = ascii::trim(ct.substr(0, ct.find(';')), ascii::blanks);
    auto slash = media.find('/');
    if (slash == std::string_view::npos) return false;
    auto type = ascii::to_lower(media.substr(0, slash));
    auto subtype = ascii::to_lower(media.substr(slash + 1));
    return type == "application" && (subtype == "json" || (subtype.size() > 5 && subtype.ends_with("+json")));
}

// Walks well-formed JSON text (already checked by the parser) keeping line and column, so the
// decoder's messages can say where a fault was found.
class scanner {
public:
    explicit scanner(std::string_view text) : text_(text) {}

    void skip_ws() {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) advance();
    }
    [[nodiscard]] auto peek() const -> char { return pos_ < text_.size() ? text_[pos_] : '\0'; }
    // Must not be called at the end of the text, because it reads the current byte unchecked.
    // Columns count bytes, not characters, and restart at 0 after each newline.
    void advance() {
        if (text_[pos_] == '\n') {
            ++line_;
            col_ = 0;
        } else {
            ++col_;
        }
        ++pos_;
    }
    /// Skips one value and answers its text.
    auto value() -> std::string_view {
        auto start = pos_;
        char c = peek();
        if (c == '"') {
            advance();
            while (peek() != '"') {
                // Steps over the backslash and then the byte after it, so an escaped quote does
                // not end the string: "a\"b" is taken as one value.
                if (peek() == '\\') advance();
                advance();
            }
            advance();
        } else if (c == '{' || c == '[') {
            int depth = 0;
            do {
                char d = peek();
                // Strings inside a container are skipped whole, so a bracket in their text does
                // not change the depth: in ["]"] only the last bracket closes the array. The
                // `continue` goes to the loop condition, which still holds because the depth is at
                // least 1 here.
                if (d == '"') {
                    value();
                    continue;
                }
                if (d == '{' || d == '[') ++depth;
                if (d == '}' || d == ']') --depth;
                advance();
            } while (depth > 0);
        } else {
            while (pos_ < text_.size() && !std::strchr(",]} \t\r\n", peek())) advance();
        }
        return text_.substr(start, pos_ - start);
    }
    [[nodiscard]] auto where() const -> std::string { return fmt::format(" at line {} column {}", line_, col_); }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
    std::size_t col_ = 0;
};

// Status 422 is for bodies that are valid JSON but have the wrong shape; syntax errors are
// answered with 400 instead.
auto unprocessable(std::string message) -> decode_failure {
    return {422, "Failed to deserialize the JSON body into the target type: " + std::move(message)};
}

}  // namespace

auto cors_headers(unsigned status, std::string body, const route_settings& s, unsigned version) -> http_response {
    http_response res{static_cast<http::status>(status), version};
    // Names one concrete origin rather than "*", because browsers reject the wildcard when
    // credentials are allowed.
    res.set("Access-Control-Allow-Origin", s.cloud_web_origin);
    res.set("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS");
    res.set("Access-Control-Allow-Headers", "Content-Type, Authorization, Cookie");
    res.set("Access-Control-Allow-Credentials", "true");
    res.body() = std::move(body);
    // Has to come after the body is set, since it derives Content-Length from it.
    res.prepare_payload();
    return res;
}

auto decoder_refusal(unsigned status, std::string body, unsigned version) -> http_response {
    http_response res{static_cast<http::status>(status), version};
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.body() = std::move(body);
    res.prepare_payload();
    return res;
}

auto handle_ping(const http_request& req, const route_settings& s) -> http_response {
    zt::log::info(log_target, "ping handler called");
    // Only the configured origin or a loopback site is written to the log; any other header text
    // stays out of it.
    auto origin = header(req, http::field::origin);
    std::string shown = s.cloud_web_origin;
    if (origin && visible_ascii(*origin)) {
        if (*origin == s.cloud_web_origin || protocol::is_loopback_origin(*origin)) shown = std::string(*origin);
        else shown = "(another site)";
    }
    zt::log::info(log_target, "origin: {}", shown);
    return cors_headers(200, "pong", s, req.version());
}

auto handle_preflight(const http_request& req, const route_settings& s) -> http_response {
    return cors_headers(200, "", s, req.version());
}

auto decode_login_query(std::optional<std::string_view> query) -> tl::expected<std::string, std::string> {
    const std::string prefix = "Failed to deserialize query string: ";
    std::optional<std::string> token;
    std::string_view rest = query.value_or("");
    // Form encoding: "+" is a space, then percent escapes.
    auto decode = [](std::string_view raw) -> std::optional<std::string> {
        std::string spaced(raw);
        // Plus signs are replaced before the percent escapes are decoded, so an encoded plus
        // survives: "a%2Bb+c" becomes "a+b c".
        std::replace(spaced.begin(), spaced.end(), '+', ' ');
        auto out = ascii::percent_decode(spaced);
        if (!utf8::is_valid(out)) return std::nullopt;
        return out;
    };
    while (!rest.empty()) {
        auto amp = rest.find('&');
        auto pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
        if (pair.empty()) continue;
        auto eq = pair.find('=');
        auto key = decode(pair.substr(0, eq));
        // Unknown fields, and keys that are not valid UTF-8, are skipped without an error. The key
        // is compared after decoding, so an escaped spelling of `token` matches as well.
        if (!key || *key != "token") continue;
        if (token) return tl::unexpected(prefix + "duplicate field `token`");
        // A bare "token" with no equals sign gives an empty value, which is accepted; only a query
        // without the field counts as missing it.
        auto value = decode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
        if (!value) return tl::unexpected(prefix + "invalid UTF-8 in field `token`");
        token = std::move(*value);
    }
    if (!token) return tl::unexpected(prefix + "missing field `token`");
    return *token;
}

auto handle_login(const http_request& req, std::string_view query, const route_settings& s, const app_ptr& app)
    -> http_response {
    if (!from_cloud(req, s)) return cors_headers(403, "", s, req.version());
    const std::string_view target = req.target();
    std::optional<std::string_view> q;
    // The target itself decides whether there is a query. An absent query and an empty one both
    // end in the missing-field error.
    if (target.find('?') != std::string_view::npos) q = query;
    auto token = decode_login_query(q);
    if (!token) return decoder_refusal(400, token.error(), req.version());
    zt::log::info(log_target, "login handler called");
    (void)app->emit("login", json{{"token", *token}});
    // The answer is 200 whatever `emit` returned, so it confirms that the request was accepted,
    // not that the interface acted on it.
    return cors_headers(200, "OK", s, req.version());
}

// An empty result means the request may go on. Origin is checked before Content-Type, so a foreign
// site gets 403 whatever type it sends.
auto create_mindmap_precheck(const http_request& req, const route_settings& s) -> std::optional<http_response> {
    if (!from_cloud(req, s)) return cors_headers(403, "", s, req.version());
    auto ct = header(req, http::field::content_type);
    if (!ct || !visible_ascii(*ct) || !is_json_media_type(*ct))
        return decoder_refusal(415, "Expected request with `Content-Type: application/json`", req.version());
    return std::nullopt;
}

auto decode_create_mindmap(std::string_view body) -> tl::expected<create_mindmap_request, decode_failure> {
    if (body.starts_with("\xEF\xBB\xBF"))  // the JSON reader would skip it; the body format has none
        return tl::unexpected(decode_failure{400, "Failed to parse the request body as JSON: expected value at line 1 column 1"});
    // Checked ahead of the parser, so text nested beyond the limit is refused without being
    // parsed.
    if (!protocol::nesting_within(body, 128))
        return tl::unexpected(decode_failure{400, "Failed to parse the request body as JSON: recursion limit exceeded"});
    try {
        // The result is discarded; this pass establishes that the text is well formed, which the
        // scanner below relies on for its unchecked steps.
        [[maybe_unused]] auto checked = json::parse(body);
    } catch (const json::parse_error& e) {
        return tl::unexpected(decode_failure{400, std::string("Failed to parse the request body as JSON: ") + e.what()});
    }
    scanner sc(body);
    sc.skip_ws();
    const char open = sc.peek();
    if (open != '{' && open != '[') {
        auto v = json::parse(sc.value());
        return tl::unexpected(unprocessable(json_reader::invalid_type_text(v, "struct CreateMindmapRequest") + sc.where()));
    }
    create_mindmap_request out;
    bool have_mindmap = false, have_source = false;
    sc.advance();
    sc.skip_ws();
    // The array form is positional: ["m","s"] sets mindmap to "m" and source to "s".
    if (open == '[') {
        std::size_t index = 0;
        while (sc.peek() != ']') {
            auto v = json::parse(sc.value());
            // Tested before the type, so a third element is answered with 400 as trailing text
            // even when it is not a string.
            if (index >= 2)
                return tl::unexpected(decode_failure{400, "Failed to parse the request body as JSON: trailing characters" + sc.where()});
            if (!v.is_string())
                return tl::unexpected(unprocessable(fmt::format("[{}]: {}{}", index, json_reader::invalid_type_text(v, "a string"), sc.where())));
            (index == 0 ? out.mindmap : out.source) = v.get<std::string>();
            ++index;
            sc.skip_ws();
            if (sc.peek() == ',') sc.advance();
            sc.skip_ws();
        }
        sc.advance();
        if (index < 2)
            return tl::unexpected(unprocessable(fmt::format(
                "invalid length {}, expected struct CreateMindmapRequest with 2 elements{}", index, sc.where())));
        return out;
    }
    while (sc.peek() != '}') {
        auto key = json::parse(sc.value()).get<std::string>();
        sc.skip_ws();
        sc.advance();  // ':'
        sc.skip_ws();
        auto v = json::parse(sc.value());
        const bool is_mindmap = key == "mindmap", is_source = key == "source";
        if (is_mindmap || is_source) {
            bool& have = is_mindmap ? have_mindmap : have_source;
            // A parsed JSON object keeps one entry per key, so a repeated field can only be
            // noticed here, while walking the text. Repeated unknown keys are ignored.
            if (have) return tl::unexpected(unprocessable(fmt::format("duplicate field `{}`{}", key, sc.where())));
            if (!v.is_string())
                return tl::unexpected(unprocessable(fmt::format("{}: {}{}", key, json_reader::invalid_type_text(v, "a string"), sc.where())));
            (is_mindmap ? out.mindmap : out.source) = v.get<std::string>();
            have = true;
        }
        sc.skip_ws();
        if (sc.peek() == ',') sc.advance();
        sc.skip_ws();
    }
    sc.advance();
    // When both fields are missing, only `mindmap` is reported. The position is the one just after
    // the closing brace.
    if (!have_mindmap) return tl::unexpected(unprocessable("missing field `mindmap`" + sc.where()));
    if (!have_source) return tl::unexpected(unprocessable("missing field `source`" + sc.where()));
    return out;
}

auto handle_create_mindmap(const http_request& req, const route_settings& s, const app_ptr& app) -> http_response {
    // The header checks run here too, so a caller that has not run them separately gets the same
    // refusals before the body is decoded.
    if (auto refused = create_mindmap_precheck(req, s)) return std::move(*refused);
    auto decoded = decode_create_mindmap(req.body());
    if (!decoded) return decoder_refusal(decoded.error().status, decoded.error().message, req.version());
    zt::log::info(log_target, "create-mindmap handler called");
    (void)app->emit("create-mindmap", json{{"mindmap", decoded->mindmap}, {"source", decoded->source}});
    return cors_headers(200, "OK", s, req.version());
}

}  // namespace zt::mcp::router
