/*
 * Makes the random handles for pending reads and writes, and compares window, web view and page to
 * tell their owners.
 */
#include "shell/services/pending_handle.hpp"

#include "common/random_token.hpp"

namespace zt::shell::services {

auto new_pending_handle() -> std::string { return random_hex_token(16).value_or(std::string()); }

auto same_page(const caller& a, const caller& b) -> bool {
    return a.window == b.window && a.webview == b.webview && a.page == b.page;
}

}  // namespace zt::shell::services
