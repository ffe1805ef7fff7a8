#include "common/curl_handle.hpp"

namespace zt::curl {

void global_init() {
    static const bool done = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)done;
}

void header_list::append(const std::string& line) {
    // On failure libcurl answers null and leaves the list as it was.
    if (curl_slist* grown = curl_slist_append(list_.get(), line.c_str())) {
        (void)list_.release();
        list_.reset(grown);
    }
}

void apply(CURL* c, const handle_options& o) {
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, o.max_redirects > 0 ? 1L : 0L);
    if (o.max_redirects > 0) curl_easy_setopt(c, CURLOPT_MAXREDIRS, o.max_redirects);
    switch (o.proxy) {
        case proxy_mode::system: break;
        case proxy_mode::none:
            // An empty proxy text turns the environment's proxy variables off.
            curl_easy_setopt(c, CURLOPT_PROXY, "");
            curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
            break;
        case proxy_mode::given:
            curl_easy_setopt(c, CURLOPT_PROXY, o.proxy_url.c_str());
            curl_easy_setopt(c, CURLOPT_NOPROXY, "");
            // The proxy's own CONNECT answer is not the server's: keep it out of the headers.
            curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
            break;
    }
    if (o.connect_timeout.count() > 0)
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connect_timeout.count()));
    if (o.timeout.count() > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(o.timeout.count()));
    if (o.low_speed_limit > 0) {
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, o.low_speed_limit);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(o.low_speed_time.count()));
    }
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (o.ca_bundle && o.ca_bundle_size > 0) {
        // libcurl keeps its own copy of the blob record; the bytes themselves are borrowed.
        curl_blob ca{const_cast<unsigned char*>(o.ca_bundle), o.ca_bundle_size, CURL_BLOB_NOCOPY};
        curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &ca);
    }
    if (o.ca_path) curl_easy_setopt(c, CURLOPT_CAPATH, o.ca_path);
    if (o.error_buffer) {
        o.error_buffer[0] = '\0';
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, o.error_buffer);
    }
}

auto make_easy(const handle_options& o) -> result<easy_ptr> {
    global_init();
    easy_ptr handle(curl_easy_init());
    if (!handle) return fail("failed to create the HTTP client", error_kind::internal);
    apply(handle.get(), o);
    return handle;
}

}  // namespace zt::curl
