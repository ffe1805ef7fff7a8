// The access decision at a plugin call and the scope checks of the scoped services.

#include "shell/access/access.hpp"

#include <cassert>

#include <fmt/format.h>

#include "shell/access/detail/url_parts.hpp"

namespace zt::shell {

// Decides whether a page may run a plugin command, then whether the path or URL it names lies in
// the granted scope. access_rules::decide gathers the matching grants and their converted scopes
// into a call_grant; the check functions take that grant, so decide comes first. In both stages a
// matching denied entry overrides allowed ones. Converted scopes are kept in this mutex-guarded
// cache, by scope id for command scopes and by manifest key for global ones, and are shared as
// pointers to const that stay valid after the lock is released. fs_scope holds folders added at
// run time behind its own lock.
struct access_rules::cache {
    std::mutex mutex;
    std::map<uint64_t, std::shared_ptr<const compiled_scope>> command;
    std::map<std::string, std::shared_ptr<const compiled_scope>> global;
};

namespace {

namespace fs = std::filesystem;

// An entry may carry a url, a path, both or neither; what is absent stays empty and is passed over
// by the checks. The raw value is kept in every case because the plugin receives it through the
// call_grant value methods.
auto compile_value(std::string_view plugin, const scope_value& v) -> zt::result<compiled_entry> {
    compiled_entry e{v, {}, {}, {}};
    if (!v.is_object()) return e;  // kept raw for the plugin; matches no URL or path
    if (auto u = v.find("url"); u != v.end()) {
        if (!u->is_string()) return zt::fail(fmt::format("scope value {} has no text url", v.dump()), error_kind::invalid_argument);
        // check_open_url reads only the glob and check_fetch_url only the URL pattern, so this
        // branch settles which of the two can match the entry.
        if (plugin == "opener") {
            e.glob = u->get<std::string>();
        } else {
            auto p = compile_url_pattern(u->get<std::string>());
            if (!p) return zt::fail(p.error());
            e.url = std::move(*p);
        }
    }
    if (auto p = v.find("path"); p != v.end()) {
        if (!p->is_string()) return zt::fail(fmt::format("scope value {} has no text path", v.dump()), error_kind::invalid_argument);
        auto c = compile_path_pattern(p->get<std::string>());
        if (!c) return zt::fail(c.error());
        e.path = std::move(*c);
    }
    return e;
}

// All or nothing: one entry that does not convert fails the whole scope, and decide then fails the
// call, so a bad denied entry is not silently dropped.
auto compile_scope(std::string_view plugin, const granted_scope& s) -> zt::result<std::shared_ptr<const compiled_scope>> {
    auto out = std::make_shared<compiled_scope>();
    for (const auto& v : s.allow) {
        auto e = compile_value(plugin, v);
        if (!e) return zt::fail(e.error());
        out->allow.push_back(std::move(*e));
    }
    for (const auto& v : s.deny) {
        auto e = compile_value(plugin, v);
        if (!e) return zt::fail(e.error());
        out->deny.push_back(std::move(*e));
    }
    return std::shared_ptr<const compiled_scope>(std::move(out));
}

// An empty list matches no label.
auto any_glob(const std::vector<std::string>& patterns, const std::string& label) -> bool {
    for (const auto& p : patterns)
        if (text_glob_matches(p, label)) return true;
    return false;
}

// Visits every scope of the grant without stopping early. The callers collect flags across all of
// them, which lets a denied entry in the global scope override an allowed one in a command scope.
template <typename Fn>
void each_scope(const call_grant& g, Fn&& fn) {
    for (const auto& s : g.command_scopes)
        if (s) fn(*s);
    if (g.global_scope) fn(*g.global_scope);
}

auto has_control(std::string_view s) -> bool {
    // The unsigned type matters: where char is signed, a UTF-8 byte such as 0xC3 would read as -61
    // and count as a control character.
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

// "none" is kept apart from "denied" because only an undecided path may still be admitted by the
// runtime scope.
enum class verdict { none, allowed, denied };

// The base folder of a pattern now: lexical, or with links resolved.
auto base_of(const path_pattern& p, bool canonical) -> std::optional<std::string> {
    // An absolute pattern has no variable, and its empty base still counts as present for the
    // callers.
    if (p.variable.empty()) return std::string();
    auto base = resolve_base_directory(p.variable);
    if (!base) return std::nullopt;
    auto norm = normalize_absolute(base->string());
    if (!norm) return std::nullopt;
    if (!canonical) return norm;
    std::error_code ec;
    auto c = fs::weakly_canonical(*norm, ec);
    return ec ? norm : normalize_absolute(c.string());
}

// Both flags are gathered over all scopes before choosing, so the order of entries does not
// matter. The path must be in the same form, written or link-resolved, that the canonical flag
// asks of the base folders.
auto scopes_verdict(const call_grant& g, const std::string& path, bool canonical, bool dot) -> verdict {
    bool allowed = false, denied = false;
    each_scope(g, [&](const compiled_scope& s) {
        for (const auto& e : s.deny)
            if (e.path)
                if (auto b = base_of(*e.path, canonical); b && path_matches(*e.path, *b, path, dot)) denied = true;
        for (const auto& e : s.allow)
            if (e.path)
                if (auto b = base_of(*e.path, canonical); b && path_matches(*e.path, *b, path, dot)) allowed = true;
    });
    return denied ? verdict::denied : allowed ? verdict::allowed : verdict::none;
}

// weakly_canonical resolves the part of the path that exists and keeps the rest, so a file about
// to be created can be checked too.
auto canonical_of(const std::string& norm) -> std::string {
    std::error_code ec;
    auto c = fs::weakly_canonical(norm, ec);
    if (ec) return norm;
    return normalize_absolute(c.string()).value_or(norm);
}

auto runtime_allows(const std::vector<std::pair<std::string, bool>>& entries, const std::string& path) -> bool {
    for (const auto& [folder, recursive] : entries) {
        if (path == folder) return true;
        // The closing slash keeps "/ab" out of folder "/a". The root already ends in one; adding
        // another would give "//", which no normalised path starts with.
        std::string prefix = folder == "/" ? "/" : folder + "/";
        if (!path.starts_with(prefix)) continue;
        // For folder "/a" without recursion the prefix "/a/" has 3 characters: "/a/b" has no slash
        // from position 3 on and passes, "/a/b/c" has one at 4 and does not. A later entry may
        // still admit it.
        if (recursive || path.find('/', prefix.size()) == std::string::npos) return true;
    }
    return false;
}

// A path passes when neither its written form nor its form with links resolved is denied, and both are admitted.
auto path_admitted(const call_grant& g, const fs_scope* runtime, const std::string& norm, bool dot) -> bool {
    auto check = [&](const std::string& p, bool canonical) {
        auto v = scopes_verdict(g, p, canonical, dot);
        if (v == verdict::denied) return false;
        if (v == verdict::allowed) return true;
        // check_open_path passes no runtime scope, so there only the granted scopes can admit a
        // path.
        if (!runtime) return false;
        if (!canonical) return runtime->allows(p);
        // entries() returns a copy, so the folders can be rewritten here without touching the
        // shared scope or holding its lock during file-system access.
        auto entries = runtime->entries();
        // The path has its links resolved at this point, so a runtime folder reached through a
        // link would no longer be its prefix unless resolved as well.
        for (auto& [folder, _] : entries) folder = canonical_of(folder);
        return runtime_allows(entries, p);
    };
    return check(norm, false) && check(canonical_of(norm), true);
}

void append_values(granted_scope& to, const compiled_scope& s) {
    for (const auto& e : s.allow) to.allow.push_back(e.raw);
    for (const auto& e : s.deny) to.deny.push_back(e.raw);
}

}  // namespace

access_rules::access_rules() : cache_(std::make_unique<cache>()) {}
access_rules::access_rules(manifest_map manifests, granted_capability capability)
    : manifests_(std::move(manifests)), capability_(std::move(capability)), cache_(std::make_unique<cache>()) {}
// The moves and the destructor are defined here because the header only declares cache, and
// unique_ptr needs the complete type to delete it. A moved-from object has no cache left.
access_rules::access_rules(access_rules&&) noexcept = default;
auto access_rules::operator=(access_rules&&) noexcept -> access_rules& = default;
access_rules::~access_rules() = default;

// Denied entries are looked up first and count on origin alone; their window and web view labels
// are not consulted. Allowed entries need the origin and a label, and only then are scopes
// converted.
auto access_rules::decide(const call_request& req) const -> zt::result<call_grant> {
    std::string key = fmt::format("plugin:{}|{}", req.plugin, req.command);
    // Reads key by reference, so it must not be called once key has been moved into the grant.
    auto refuse = [&] { return zt::fail(fmt::format("Command {} not allowed by ACL", key), error_kind::denied); };
    auto origin_matches = [&](const call_origin& o) {
        // Local grants serve only the application's own pages and remote grants only other pages,
        // so a remote pattern never applies to an own page.
        if (o.type == call_origin::kind::local) return req.app_origin;
        if (req.app_origin) return false;
        auto pattern = compile_url_pattern(o.url_pattern);  // remote grants are rare; none in this application
        return pattern && url_pattern_matches(*pattern, req.origin);
    };

    if (auto d = capability_.denied.find(key); d != capability_.denied.end())
        for (const auto& gc : d->second)
            if (origin_matches(gc.origin)) return refuse();

    auto a = capability_.allowed.find(key);
    if (a == capability_.allowed.end()) return refuse();
    call_grant grant;
    for (const auto& gc : a->second)
        if (origin_matches(gc.origin) && (any_glob(gc.webviews, req.webview) || any_glob(gc.windows, req.window)))
            grant.entries.push_back(gc);
    if (grant.entries.empty()) return refuse();

    grant.key = std::move(key);
    grant.plugin = req.plugin;
    // "show|x" gives "show"; without a "|" find returns npos and the whole text is kept. The
    // lookups above used the full text as sent.
    grant.command = req.command.substr(0, req.command.find('|'));

    // Held to the end of the function, so two calls arriving together cannot convert the same
    // scope twice.
    std::lock_guard lock(cache_->mutex);
    for (const auto& gc : grant.entries) {
        if (!gc.scope_id) continue;
        auto& slot = cache_->command[*gc.scope_id];
        // A failed conversion leaves the slot null, so the next call tries again and does not take
        // an empty scope for a converted one.
        if (!slot) {
            auto s = capability_.command_scopes.find(*gc.scope_id);
            if (s == capability_.command_scopes.end())
                return zt::fail(fmt::format("scope {} of {} does not exist", *gc.scope_id, grant.key), error_kind::internal);
            auto c = compile_scope(req.plugin, s->second);
            if (!c) return zt::fail(c.error());
            slot = std::move(*c);
        }
        grant.command_scopes.push_back(slot);
    }
    // Global scopes are stored under the manifest key, which can differ from the plugin name in
    // the call.
    auto mkey = manifest_key_for_plugin(manifests_, req.plugin);
    if (auto g = capability_.global_scopes.find(mkey); g != capability_.global_scopes.end()) {
        auto& slot = cache_->global[mkey];
        if (!slot) {
            auto c = compile_scope(req.plugin, g->second);
            if (!c) return zt::fail(c.error());
            slot = std::move(*c);
        }
        grant.global_scope = slot;
    }
    return grant;
}

auto decide(const access_rules& rules, const call_request& req) -> zt::result<call_grant> { return rules.decide(req); }

auto build_access_rules() -> access_rules {
    auto manifests = config::build_manifests();
    auto cap = resolve_capability(manifests, config::app_capability_definition());
    // The compiled-in definition names only compiled-in permissions.
    assert(cap.has_value());
    // With NDEBUG the assert is gone; a failed resolution then yields an empty capability, under
    // which decide refuses every plugin call.
    return access_rules(std::move(manifests), cap ? std::move(*cap) : granted_capability{});
}

// Values follow the order of the matching entries, and two entries sharing a scope id contribute
// the same values twice.
auto call_grant::command_scope_values() const -> granted_scope {
    granted_scope out;
    for (const auto& s : command_scopes)
        if (s) append_values(out, *s);
    return out;
}

auto call_grant::global_scope_values() const -> granted_scope {
    granted_scope out;
    if (global_scope) append_values(out, *global_scope);
    return out;
}

auto fs_scope::allow(const std::filesystem::path& folder, bool recursive) -> zt::result<void> {
    auto norm = normalize_absolute(folder.string());
    if (!norm)
        return zt::fail(fmt::format("only an absolute folder can join the file-system scope: {}", folder.string()),
                        error_kind::invalid_argument);
    std::unique_lock lock(mutex_);
    // A folder is stored once, and its recursive flag can only widen: adding "/a" recursively and
    // then plainly leaves it recursive.
    for (auto& e : entries_)
        if (e.first == *norm) {
            e.second = e.second || recursive;
            return {};
        }
    entries_.emplace_back(std::move(*norm), recursive);
    return {};
}

// Compares text only, so the caller must normalise the path first.
auto fs_scope::allows(const std::string& normalised) const -> bool {
    std::shared_lock lock(mutex_);
    return runtime_allows(entries_, normalised);
}

auto fs_scope::entries() const -> std::vector<std::pair<std::string, bool>> {
    std::shared_lock lock(mutex_);
    return entries_;
}

auto check_fs_path(const call_grant& grant, const fs_scope& runtime, std::string_view path, bool literal_leading_dot)
    -> zt::result<std::string> {
    auto norm = normalize_absolute(path);
    if (!norm || !path_admitted(grant, &runtime, *norm, literal_leading_dot))
        return zt::fail(fmt::format("forbidden path: {}", path), error_kind::denied);
    return *norm;
}

auto check_open_path(const call_grant& grant, std::string_view path) -> zt::result<std::string> {
    auto norm = normalize_absolute(path);
    if (!norm || !path_admitted(grant, nullptr, *norm, false))
        return zt::fail(fmt::format("Not allowed to open path {}", path), error_kind::denied);
    return *norm;
}

auto check_fetch_url(const call_grant& grant, std::string_view url) -> zt::result<void> {
    bool allowed = false, denied = false;
    // A URL that does not parse leaves both flags false and is refused below. A grant without URL
    // entries ends the same way.
    if (detail::parse_url_parts(url)) {
        each_scope(grant, [&](const compiled_scope& s) {
            for (const auto& e : s.deny)
                if (e.url && url_pattern_matches(*e.url, url)) denied = true;
            for (const auto& e : s.allow)
                if (e.url && url_pattern_matches(*e.url, url)) allowed = true;
        });
    }
    if (denied || !allowed) return zt::fail(fmt::format("url not allowed on the configured scope: {}", url), error_kind::denied);
    return {};
}

auto check_open_url(const call_grant& grant, std::string_view url) -> zt::result<void> {
    bool allowed = false, denied = false;
    // Control characters are ruled out before matching because "*" in a glob would accept them.
    if (!has_control(url)) {
        each_scope(grant, [&](const compiled_scope& s) {
            for (const auto& e : s.deny)
                if (e.glob && text_glob_matches(*e.glob, url)) denied = true;
            for (const auto& e : s.allow)
                if (e.glob && text_glob_matches(*e.glob, url)) allowed = true;
        });
    }
    if (denied || !allowed) return zt::fail(fmt::format("Not allowed to open url {}", url), error_kind::denied);
    return {};
}

}  // namespace zt::shell
