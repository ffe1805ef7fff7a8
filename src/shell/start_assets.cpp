#include "shell/start_assets.hpp"

#include <map>
#include <regex>
#include <utility>
#include <vector>

#include "common/runtime.hpp"
#include "shell/app_core.hpp"
#include "shell/embedded_assets.hpp"

namespace zt::shell {

namespace {

/// One file's state. Main thread only.
struct entry {
    bool ready = false;
    std::optional<std::string> bytes;
    std::function<void(std::optional<std::string>)> waiting;
};

auto entries() -> std::map<std::string, entry>& {
    static std::map<std::string, entry> all;
    return all;
}

/// Main thread: `key`'s bytes have come; hands them to a waiting request.
void arrive(const std::string& key, std::optional<std::string> bytes) {
    auto it = entries().find(key);
    if (it == entries().end()) return;
    entry& e = it->second;
    if (e.waiting) {
        auto answer = std::move(e.waiting);
        entries().erase(it);
        answer(std::move(bytes));
        return;
    }
    e.ready = true;
    e.bytes = std::move(bytes);
}

/// Main thread: `keys` will come; a key already asked for directly is left to that request.
void expect(const std::vector<std::string>& keys) {
    for (const auto& key : keys) entries().try_emplace(key);
}

}  // namespace

auto start_asset_keys(const std::string& page) -> std::vector<std::string> {
    static const std::regex tag(R"re(<(?:script|link)\b[^>]*?\b(?:src|href)="(/assets/[^"?#]+\.(?:js|css))")re",
                                std::regex::icase);
    std::vector<std::string> keys;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), tag); it != std::sregex_iterator(); ++it)
        keys.push_back((*it)[1].str());
    return keys;
}

void prepare_start_assets(const config::embedded_assets& assets) {
    static const std::string shell_key = "/index.html";
    if (!assets.files.contains(shell_key)) return;
    expect({shell_key});
    // The worker holds its own copy of the table: the application (and its table) may be gone before
    // it finishes. The streams are views on the program's data or shared, so the copy is cheap.
    config::embedded_assets table;
    table.files = assets.files;
    runtime::spawn([a = std::move(table)] {
        auto page = asset_bytes(a, shell_key);
        std::vector<std::string> keys;
        if (page)
            for (auto& key : start_asset_keys(*page))
                if (a.files.contains(key)) keys.push_back(std::move(key));
        post_to_main([keys, page = std::move(page)]() mutable {
            expect(keys);
            arrive(shell_key, std::move(page));
        });
        for (const auto& key : keys) {
            auto bytes = asset_bytes(a, key);
            post_to_main([key, bytes = std::move(bytes)]() mutable { arrive(key, std::move(bytes)); });
        }
    });
}

auto take_start_asset(const std::string& key, std::function<void(std::optional<std::string>)> answer) -> bool {
    auto it = entries().find(key);
    if (it == entries().end() || it->second.waiting) return false;
    entry& e = it->second;
    if (e.ready) {
        auto bytes = std::move(e.bytes);
        entries().erase(it);
        answer(std::move(bytes));
        return true;
    }
    e.waiting = std::move(answer);
    return true;
}

}  // namespace zt::shell
