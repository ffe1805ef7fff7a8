#include "doc_convert/doc_convert.hpp"

#include <algorithm>

#include <boost/asio/post.hpp>

#include "common/runtime.hpp"
#include "common/utf8.hpp"
#include "doc_convert/converter.hpp"
#include "doc_convert/detail/http_fetch.hpp"
#include "doc_convert/detail/url.hpp"

namespace zt::doc_convert {

void to_json(nlohmann::ordered_json& j, const url_markdown& value) {
    j = nlohmann::ordered_json::object();
    j["markdown"] = value.markdown;
    j["sparse"] = value.sparse;
}

void to_json(nlohmann::json& j, const url_markdown& value) {
    j = nlohmann::json{{"markdown", value.markdown}, {"sparse", value.sparse}};
}

auto convert_url_to_markdown(const std::string& url) -> zt::result<url_markdown> {
    return convert_url_to_markdown(url, fetch_options{});
}

namespace {

/// The address to fetch, or why there is none.
auto fetch_address(const std::string& url) -> zt::result<std::string> {
    const auto parsed = detail::parse_url(url);
    if (!parsed) return zt::fail("invalid URL", zt::error_kind::invalid_argument);
    if (parsed->scheme != "http" && parsed->scheme != "https")
        return zt::fail("only http/https URLs are supported", zt::error_kind::invalid_argument);
    return parsed->request_url;
}

auto page_to_markdown(const zt::result<std::string>& body, const fetch_options& options) -> zt::result<url_markdown> {
    if (!body) return zt::fail(body.error());
    // A fetched page is HTML whatever its first bytes are; the body limit already held.
    convert_settings settings;
    settings.markup_input_limit = std::max(settings.markup_input_limit, options.body_limit);
    auto markdown = convert_html(*body, settings);
    if (!markdown) return zt::fail(markdown.error());
    url_markdown out;
    out.sparse = is_sparse_page(*body, *markdown);
    out.markdown = std::move(*markdown);
    return out;
}

}  // namespace

auto convert_url_to_markdown(const std::string& url, const fetch_options& options) -> zt::result<url_markdown> {
    auto address = fetch_address(url);
    if (!address) return zt::fail(address.error());
    return page_to_markdown(detail::fetch_page(*address, options), options);
}

void convert_url_to_markdown_async(const std::string& url, const fetch_options& options, converted done) {
    auto address = fetch_address(url);
    if (!address) return done(zt::fail(address.error()));
    detail::start_fetch(*address, options, [options, done = std::move(done)](zt::result<std::string> body) mutable {
        // The transfer loop only waits; the conversion is work for the blocking pool.
        boost::asio::post(runtime::blocking(), [options, done = std::move(done), body = std::move(body)] {
            done(page_to_markdown(body, options));
        });
    });
}

auto convert_doc_to_markdown(const std::string& file_path) -> zt::result<std::string> {
    return convert_file(file_path, convert_settings{});
}

auto is_sparse_page(std::string_view html, std::string_view markdown) -> bool {
    constexpr std::size_t enough_words = 100;
    constexpr std::size_t prefix_limit = 524'288;
    constexpr std::size_t small_page = 10'000;

    std::size_t words = 0;
    bool in_word = false;
    for (std::size_t pos = 0; pos < markdown.size();) {
        const bool space = utf8::is_white_space(utf8::next_code_point(markdown, pos));
        if (!space && !in_word && ++words >= enough_words) return false;
        in_word = !space;
    }
    const std::string_view prefix = html.substr(0, std::min(html.size(), prefix_limit));
    if (!utf8::is_valid(prefix)) return false;
    if (html.size() > small_page) return true;
    // The markers are ASCII, and the only non-ASCII letters whose lower case is ASCII (the
    // Kelvin sign, and the dotted capital I with its combining dot) never complete one, so an
    // ASCII lower-casing finds exactly what a full Unicode one would.
    std::string lowered(prefix);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (std::string_view marker :
         {std::string_view(R"(id="root")"), std::string_view(R"(id="app")"), std::string_view("__next_data__"),
          std::string_view("data-reactroot"), std::string_view("ng-version"), std::string_view("enable javascript")}) {
        if (lowered.find(marker) != std::string::npos) return true;
    }
    return false;
}

}  // namespace zt::doc_convert
