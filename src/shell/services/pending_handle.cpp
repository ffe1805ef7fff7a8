#include "shell/services/pending_handle.hpp"

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace zt::shell::services {

auto new_pending_handle() -> std::string {
    unsigned char raw[16];
    if (RAND_bytes(raw, sizeof raw) != 1) return {};
    std::string handle;
    for (unsigned char c : raw) handle += fmt::format("{:02x}", c);
    OPENSSL_cleanse(raw, sizeof raw);
    return handle;
}

auto same_page(const caller& a, const caller& b) -> bool {
    return a.window == b.window && a.webview == b.webview && a.page == b.page;
}

}  // namespace zt::shell::services
