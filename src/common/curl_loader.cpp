//! libcurl, loaded at its first use. Linked in, it and the libraries it needs (its TLS, LDAP, SSH
//! and RTMP ones with their set-up code) were loaded and set up before the program's first line,
//! about 9 ms of every start, for requests that come, if at all, after the first screen. These are
//! the entry points the program uses, each handing on to libcurl's own; when the library cannot be
//! loaded, each fails as libcurl fails a call it cannot make (no handle, CURLE_FAILED_INIT).

#include <dlfcn.h>

#include <cstdarg>
#include <string>

#include <curl/curl.h>

#ifndef ZT_CURL_SONAME
#define ZT_CURL_SONAME "libcurl.so.4"
#endif

namespace {

struct curl_library {
    void* handle = nullptr;
    std::string error;
};

auto library() -> const curl_library& {
    static const curl_library loaded = [] {
        curl_library l;
        l.handle = dlopen(ZT_CURL_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!l.handle) {
            const char* why = dlerror();
            l.error = std::string("libcurl could not be loaded: ") + (why ? why : ZT_CURL_SONAME);
        }
        return l;
    }();
    return loaded;
}

/// libcurl's `name`, typed as `F`; null when the library or the symbol is missing.
template <typename F>
auto entry(const char* name) -> F* {
    const auto& l = library();
    return l.handle ? reinterpret_cast<F*>(dlsym(l.handle, name)) : nullptr;
}

// Each entry point is looked up once, on its first call.
#define ZT_CURL_ENTRY(name) \
    static auto* const real = entry<decltype(name)>(#name)

}  // namespace

// The parentheses keep libcurl's type-checking macros of the same names out of the definitions.
extern "C" {

CURLcode(curl_global_init)(long flags) {
    ZT_CURL_ENTRY(curl_global_init);
    return real ? real(flags) : CURLE_FAILED_INIT;
}

CURL*(curl_easy_init)(void) {
    ZT_CURL_ENTRY(curl_easy_init);
    return real ? real() : nullptr;
}

CURLcode(curl_easy_setopt)(CURL* curl, CURLoption option, ...) {
    ZT_CURL_ENTRY(curl_easy_setopt);
    if (!real) return CURLE_FAILED_INIT;
    // The option's number tells the type of its one argument, as libcurl itself reads it.
    va_list args;
    va_start(args, option);
    CURLcode code;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        code = real(curl, option, va_arg(args, long));
    } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
        code = real(curl, option, va_arg(args, curl_off_t));
    } else {
        code = real(curl, option, va_arg(args, void*));
    }
    va_end(args);
    return code;
}

CURLcode(curl_easy_perform)(CURL* curl) {
    ZT_CURL_ENTRY(curl_easy_perform);
    return real ? real(curl) : CURLE_FAILED_INIT;
}

void(curl_easy_cleanup)(CURL* curl) {
    ZT_CURL_ENTRY(curl_easy_cleanup);
    if (real) real(curl);
}

CURLcode(curl_easy_getinfo)(CURL* curl, CURLINFO info, ...) {
    ZT_CURL_ENTRY(curl_easy_getinfo);
    if (!real) return CURLE_FAILED_INIT;
    // Every kind of information is answered through one pointer.
    va_list args;
    va_start(args, info);
    void* out = va_arg(args, void*);
    va_end(args);
    return real(curl, info, out);
}

void(curl_easy_reset)(CURL* curl) {
    ZT_CURL_ENTRY(curl_easy_reset);
    if (real) real(curl);
}

CURLcode(curl_easy_pause)(CURL* handle, int bitmask) {
    ZT_CURL_ENTRY(curl_easy_pause);
    return real ? real(handle, bitmask) : CURLE_FAILED_INIT;
}

const char*(curl_easy_strerror)(CURLcode code) {
    ZT_CURL_ENTRY(curl_easy_strerror);
    return real ? real(code) : library().error.c_str();
}

void(curl_free)(void* p) {
    ZT_CURL_ENTRY(curl_free);
    if (real) real(p);
}

time_t(curl_getdate)(const char* p, const time_t* unused) {
    ZT_CURL_ENTRY(curl_getdate);
    return real ? real(p, unused) : static_cast<time_t>(-1);
}

curl_slist*(curl_slist_append)(curl_slist* list, const char* text) {
    ZT_CURL_ENTRY(curl_slist_append);
    return real ? real(list, text) : nullptr;
}

void(curl_slist_free_all)(curl_slist* list) {
    ZT_CURL_ENTRY(curl_slist_free_all);
    if (real) real(list);
}

CURLM*(curl_multi_init)(void) {
    ZT_CURL_ENTRY(curl_multi_init);
    return real ? real() : nullptr;
}

CURLMcode(curl_multi_add_handle)(CURLM* multi, CURL* easy) {
    ZT_CURL_ENTRY(curl_multi_add_handle);
    return real ? real(multi, easy) : CURLM_INTERNAL_ERROR;
}

CURLMcode(curl_multi_remove_handle)(CURLM* multi, CURL* easy) {
    ZT_CURL_ENTRY(curl_multi_remove_handle);
    return real ? real(multi, easy) : CURLM_INTERNAL_ERROR;
}

CURLMcode(curl_multi_perform)(CURLM* multi, int* running) {
    ZT_CURL_ENTRY(curl_multi_perform);
    return real ? real(multi, running) : CURLM_INTERNAL_ERROR;
}

CURLMcode(curl_multi_cleanup)(CURLM* multi) {
    ZT_CURL_ENTRY(curl_multi_cleanup);
    return real ? real(multi) : CURLM_INTERNAL_ERROR;
}

CURLMsg*(curl_multi_info_read)(CURLM* multi, int* left) {
    ZT_CURL_ENTRY(curl_multi_info_read);
    return real ? real(multi, left) : nullptr;
}

CURLMcode(curl_multi_poll)(CURLM* multi, curl_waitfd extra_fds[], unsigned int extra_nfds, int timeout_ms, int* ret) {
    ZT_CURL_ENTRY(curl_multi_poll);
    return real ? real(multi, extra_fds, extra_nfds, timeout_ms, ret) : CURLM_INTERNAL_ERROR;
}

CURLMcode(curl_multi_wakeup)(CURLM* multi) {
    ZT_CURL_ENTRY(curl_multi_wakeup);
    return real ? real(multi) : CURLM_INTERNAL_ERROR;
}

CURLU*(curl_url)(void) {
    ZT_CURL_ENTRY(curl_url);
    return real ? real() : nullptr;
}

void(curl_url_cleanup)(CURLU* handle) {
    ZT_CURL_ENTRY(curl_url_cleanup);
    if (real) real(handle);
}

CURLUcode(curl_url_get)(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
    ZT_CURL_ENTRY(curl_url_get);
    return real ? real(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode(curl_url_set)(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
    ZT_CURL_ENTRY(curl_url_set);
    return real ? real(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

}  // extern "C"
