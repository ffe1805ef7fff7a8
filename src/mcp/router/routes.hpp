#pragma once
//! The plain routes of the agent bridge: "/ping", "/login", "/create-mindmap" and their preflight
//! answers. Each handler is a function from request to response.

#include <optional>
#include <string>
#include <string_view>

#include "common/app_handle.hpp"
#include "mcp/protocol/streamable_http.hpp"

namespace zt::mcp::router {

using protocol::http_request;
using protocol::http_response;

/// Log target of the server and its routes.
inline constexpr const char* log_target = "app_lib::mcp::router";
/// The cloud web application's origin unless configured otherwise.
inline constexpr const char* default_cloud_web_origin = "https://cloud.zentrove.app";
/// Largest "/create-mindmap" body.
inline constexpr std::size_t create_mindmap_body_limit = 2 * 1024 * 1024;

struct route_settings {
    std::string cloud_web_origin = default_cloud_web_origin;
};

/// The map pushed by the cloud web application; also the "create-mindmap" payload.
struct create_mindmap_request {
    std::string mindmap;
    std::string source;
};

/// Builds an answer with the four cross-origin headers.
[[nodiscard]] auto cors_headers(unsigned status, std::string body, const route_settings& s, unsigned version = 11)
    -> http_response;

[[nodiscard]] auto handle_ping(const http_request& req, const route_settings& s) -> http_response;
[[nodiscard]] auto handle_preflight(const http_request& req, const route_settings& s) -> http_response;
[[nodiscard]] auto handle_login(const http_request& req, std::string_view query, const route_settings& s,
                                const app_ptr& app) -> http_response;

/// What "/create-mindmap" can refuse from the headers alone (origin, Content-Type), before the body is read.
[[nodiscard]] auto create_mindmap_precheck(const http_request& req, const route_settings& s)
    -> std::optional<http_response>;
[[nodiscard]] auto handle_create_mindmap(const http_request& req, const route_settings& s, const app_ptr& app)
    -> http_response;

/// Plain-text refusal built by the server's decoders (no cross-origin headers).
[[nodiscard]] auto decoder_refusal(unsigned status, std::string body, unsigned version = 11) -> http_response;

/// Decoding failures carry the status to answer.
struct decode_failure {
    unsigned status;
    std::string message;
};
[[nodiscard]] auto decode_create_mindmap(std::string_view body) -> tl::expected<create_mindmap_request, decode_failure>;
/// The `token` of an application/x-www-form-urlencoded query ("" when absent counts as no query).
[[nodiscard]] auto decode_login_query(std::optional<std::string_view> query) -> tl::expected<std::string, std::string>;

}  // namespace zt::mcp::router
