// "updater": checks the signed release feed, downloads and verifies the release, replaces the
// executable atomically and starts it again.

#include "shell/services/net/updater.hpp"

#include <cstdio>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <fmt/format.h>

#include "common/atomic_file.hpp"
#include "common/log.hpp"
#include "common/runtime.hpp"
#include "shell/app_context.hpp"
#include "shell/close_decision.hpp"
#include "shell/services/args.hpp"
#include "shell/services/net/collect.hpp"
#include "shell/services/net/net.hpp"
#include "shell/services/net/signature.hpp"
#include "shell/services/net/test_hooks.hpp"

namespace zt::shell::net {

// Serves four commands: "check" finds a newer release, "download" and "install" handle it in two
// steps, and "download_and_install" in one. A check fetches a manifest and its signature from the
// configured endpoints in turn, compares versions and keeps the find under an id, the rid, which
// the later commands must pass back. Network and file work runs on the blocking pool, while the
// restart goes to the main thread. The kept releases are shared between those threads under one
// mutex, and a busy flag gives each release to one install call at a time. A release's bytes are
// written over the executable only after their own signature has held.
auto updater_target() -> std::string {
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#else
    return "linux-unknown";
#endif
}

auto parse_version(std::string_view text) -> std::optional<version> {
    if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
    // The build part goes first, so that a dash inside it is not taken for the start of a
    // pre-release: "1.0.0+a-b" is plain 1.0.0.
    if (auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
    version v;
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        v.pre = std::string(text.substr(dash + 1));
        text = text.substr(0, dash);
        if (v.pre.empty()) return std::nullopt;
    }
    uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        auto dot = text.find('.');
        auto num = text.substr(0, dot);
        // At most 18 digits always fit into 64 bits, so the stoull below cannot throw for range,
        // nor for a stray character.
        if (num.empty() || num.size() > 18 || num.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
        *parts[i] = std::stoull(std::string(num));
        if (i < 2) {
            if (dot == std::string_view::npos) return std::nullopt;
            text.remove_prefix(dot + 1);
        } else if (dot != std::string_view::npos) {
            return std::nullopt;
        }
    }
    return v;
}

auto compare_versions(const version& a, const version& b) -> int {
    for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}})
        if (x != y) return x < y ? -1 : 1;
    // Equal pre-releases, including two empty ones, end here; past the next two lines both sides
    // are known to have one.
    if (a.pre == b.pre) return 0;
    if (a.pre.empty()) return 1;  // a release ranks above its pre-releases
    if (b.pre.empty()) return -1;
    // The pieces are views into a.pre and b.pre, so nothing is copied and they hold only as long
    // as the two versions do.
    auto split = [](std::string_view s) {
        std::vector<std::string_view> out;
        while (true) {
            auto dot = s.find('.');
            out.push_back(s.substr(0, dot));
            if (dot == std::string_view::npos) break;
            s.remove_prefix(dot + 1);
        }
        return out;
    };
    auto pa = split(a.pre), pb = split(b.pre);
    auto numeric = [](std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos; };
    for (size_t i = 0; i < std::min(pa.size(), pb.size()); ++i) {
        bool na = numeric(pa[i]), nb = numeric(pb[i]);
        if (na && nb) {
            // Between numbers without leading zeros the longer one is larger, which puts "rc.9"
            // below "rc.10". Equal lengths fall through to the text comparison, which then orders
            // digits correctly without converting them, however long they are.
            if (pa[i].size() != pb[i].size()) return pa[i].size() < pb[i].size() ? -1 : 1;
        } else if (na != nb) {
            // A numeric piece ranks below a textual one: 1.0.0-1 comes before 1.0.0-alpha.
            return na ? -1 : 1;
        }
        if (int c = pa[i].compare(pb[i]); c != 0) return c < 0 ? -1 : 1;
    }
    // All shared pieces are equal, so the one with more pieces is newer: "rc" is below "rc.1".
    return pa.size() == pb.size() ? 0 : (pa.size() < pb.size() ? -1 : 1);
}

// The word in front of the colon in a rejected answer. It depends on the error's kind alone, so
// the kind chosen at each fail() in this service decides what the caller sees: a bad signature is
// denied and becomes "untrusted".
auto refusal_reason(error_kind kind) -> std::string_view {
    switch (kind) {
        case error_kind::network: return "unreachable";
        case error_kind::denied: return "untrusted";
        case error_kind::parse:
        case error_kind::not_found: return "invalid-feed";
        case error_kind::io: return "install";
        default: return "failed";
    }
}

auto refusal_text(const error& e) -> std::string { return fmt::format("{}: {}", refusal_reason(e.kind), e.message); }

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The limits given to fetch: 1 MiB for a manifest and 512 MiB for a release, whose body is held in
// memory as a whole until it is verified and written.
constexpr size_t max_manifest = 1 << 20;
constexpr size_t max_release = size_t(512) << 20;

/// A release found by `check`, until it is installed.
struct pending_update {
    std::string version;
    std::string url;
    std::string signature;
    // The proxy, headers and timeout of the check are kept with the release, so that its download
    // goes out the same way.
    std::optional<std::string> proxy;
    std::vector<header> headers;
    long timeout_ms = 0;
    // Set in the stored entry only by a "download" on its own; a later "install" depends on it.
    std::optional<std::string> verified;  // the downloaded, verified release
    // True while a worker handles this release. It blocks a second install of the same id and
    // keeps a new check from erasing the entry.
    bool busy = false;
};

// Set as the admit hook of every fetch, so it covers the manifest, its signature, the release and
// each redirect target. The denied kind makes a refusal read "untrusted".
auto admit(const std::string& url) -> result<void> {
    if (is_https_or_loopback(url)) return {};
    return fail(fmt::format("the update feed must be fetched over https: {}", url), error_kind::denied);
}

// A completed transfer may still carry an error page, so any status outside 200 to 299 is turned
// into a network error here. The URL in the message is the one after redirects.
auto check_status(const response& r) -> result<void> {
    if (r.head.status >= 200 && r.head.status <= 299) return {};
    return fail(fmt::format("the update server answered {} {} for {}", r.head.status, r.head.status_text, r.head.url),
                error_kind::network);
}

/// Writes `bytes` over `target` as a staged write, keeping its permission bits exactly (a new
/// executable is one for everybody who could run the old one).
auto replace_file(const fs::path& target, std::string_view bytes) -> result<void> {
    struct stat st {};
    unsigned mode = 0755;
    // The mask keeps the set-id and sticky bits along with the nine permission bits. When the
    // target cannot be examined, 0755 stands.
    if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;
    auto refused = [&](const error& e) {
        return fail(fmt::format("cannot install the update into {}: {}", target.string(), e.message), error_kind::io);
    };
    auto file = staged_file::open(target, {.mode = mode, .exact_mode = true});
    if (!file) return refused(file.error());
    if (auto w = (*file)->append(bytes); !w) return refused(w.error());
    if (auto c = (*file)->commit(); !c) return refused(c.error());
    return {};
}

/// Replaces this process by the new executable with the same arguments. Main thread.
void restart_in_place(application& app, const fs::path& exe) {
    log::info("updater", "starting the updated program {}", log::quoted(exe.string()));
    // execv discards whatever stdio still holds in its buffers, so all output streams are flushed
    // first.
    std::fflush(nullptr);
    std::vector<std::string> args = app.arguments();
    if (args.empty()) args.push_back(exe.string());
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must not change or go away before execv.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(exe.c_str(), argv.data());
    // execv returns only when it has failed; on success nothing from here on runs.
    log::error("updater", "cannot start the updated program: {}", std::strerror(errno));
    app.exit(0);
}

class updater_service final : public plugin {
public:
    explicit updater_service(updater_options o) : options_(std::move(o)) {}

    [[nodiscard]] auto name() const -> std::string override { return "updater"; }

    auto setup(application& app) -> result<void> override {
        // A test build may be pointed at a stand-in feed; it is then trusted with the tests' key only.
        if (options_.endpoints.empty() && options_.pubkey.empty()) {
            if (auto stand_in = stand_in_feed()) {
                options_.endpoints = {stand_in->endpoint};
                options_.pubkey = stand_in->pubkey;
            }
        }
        // The configuration fills in only what the options left empty, and a missing "updater"
        // section is an error only when something is still needed from it. An empty endpoint list
        // passes setup and makes each check fail instead.
        if (options_.endpoints.empty() || options_.pubkey.empty()) {
            auto it = app.context().config.plugin_settings.find("updater");
            if (it == app.context().config.plugin_settings.end())
                return fail("the updater has no settings", error_kind::invalid_argument);
            const auto& s = it->second;
            if (options_.endpoints.empty() && s.contains("endpoints"))
                for (const auto& e : s["endpoints"]) options_.endpoints.push_back(e.get<std::string>());
            if (options_.pubkey.empty() && s.contains("pubkey")) options_.pubkey = s["pubkey"].get<std::string>();
        }
        auto key = parse_public_key(options_.pubkey);
        if (!key) return fail(key.error());
        key_ = *key;
        if (options_.current_version.empty()) options_.current_version = app.context().package.version.to_string();
        if (options_.target.empty()) {
            std::error_code ec;
            // Read at setup, before any install: once the running file has been replaced, Linux
            // reports this link with " (deleted)" appended. A failure leaves the target empty,
            // which run_install refuses later.
            options_.target = fs::read_symlink("/proc/self/exe", ec);
        }
        return {};
    }

    void handle(const plugin_call& call, reply answer) override {
        if (call.command == "check") return check(call, std::move(answer));
        if (call.command == "download" || call.command == "install" || call.command == "download_and_install")
            return install(call, std::move(answer));
        plugin::handle(call, answer);
    }

private:
    void check(const plugin_call& call, reply answer) {
        services::args_reader in(call.args, call.command);
        auto proxy = in.optional_string("proxy");
        if (!proxy) return answer.reject(proxy.error().message);
        auto timeout = in.optional_integer("timeout");
        if (!timeout) return answer.reject(timeout.error().message);
        std::vector<header> headers;
        if (auto it = call.args.find("headers"); it != call.args.end() && it->is_object())
            for (const auto& [k, v] : it->items())
                if (v.is_string()) headers.push_back({k, v.get<std::string>()});
        pending_update base;
        base.proxy = *proxy;
        base.headers = std::move(headers);
        // Without a timeout argument this is 0, no limit. The limit holds for each fetch
        // separately: with 5000, the manifest and its signature may each take five seconds.
        base.timeout_ms = long(timeout->value_or(0));
        // An empty proxy string counts as none, which means a direct connection.
        if (base.proxy && base.proxy->empty()) base.proxy.reset();

        // The arguments have been read into base by now, because the call is only borrowed and the
        // worker runs after this method has returned.
        boost::asio::post(runtime::blocking(), [this, base, answer] {
            auto found = find_update(base);
            if (!found) {
                log::warn("updater", "update check failed: {}", found.error().message);
                return answer.reject(refusal_text(found.error()));
            }
            // A successful search with nothing inside means the program is up to date; the caller
            // gets null, not an error.
            if (!*found) return answer.resolve(nullptr);
            auto& [update, manifest] = **found;
            uint64_t rid = 0;
            {
                // Only a check that found something gets here, so one that finds nothing or fails
                // leaves earlier finds usable.
                std::lock_guard lock(mutex_);
                // A new check supersedes the releases earlier checks found, unless one is being installed.
                std::erase_if(pending_, [](const auto& kv) { return !kv.second.busy; });
                // Ids are not reused, so the rid of a superseded release is answered with "no
                // update with id" and cannot reach a newer one.
                rid = next_++;
                pending_[rid] = update;
            }
            nlohmann::ordered_json out;
            out["rid"] = rid;
            out["currentVersion"] = options_.current_version;
            out["version"] = update.version;
            out["date"] = manifest.value("pub_date", json(nullptr));
            out["body"] = manifest.value("notes", json(nullptr));
            out["rawJson"] = manifest;
            answer.resolve(out);
        });
    }

    using found_update = std::optional<std::pair<pending_update, json>>;

    // The one way this service reaches the network, blocking until the whole body has arrived. The
    // hooks may run for a response that is then refused for its status.
    auto fetch(const pending_update& how, const std::string& url, size_t limit,
               std::function<void(const response_head&)> on_head = {}, std::function<void(size_t)> on_chunk = {})
        -> result<response> {
        request req;
        req.url = url;
        req.headers = how.headers;
        req.proxy = how.proxy;
        req.timeout_ms = how.timeout_ms;
        req.admit = admit;
        auto r = fetch_whole(std::move(req), limit, std::move(on_head), std::move(on_chunk));
        if (!r) return r;
        if (auto ok = check_status(*r); !ok) return fail(ok.error());
        return r;
    }

    /// The first endpoint that answers a verified manifest decides.
    auto find_update(const pending_update& how) -> result<found_update> {
        zt::error last{"the updater has no release feed", error_kind::invalid_argument, {}};
        for (const auto& endpoint : options_.endpoints) {
            auto from = try_endpoint(how, endpoint);
            // This tests the result, not the optional inside it, so "nothing newer" also ends the
            // search. Any failure, even a trusted manifest without a build for this machine, moves
            // on to the next endpoint; the caller sees the last error and the log has them all.
            if (from) return from;
            last = from.error();
            log::warn("updater", "release feed {}: {}", endpoint, last.message);
        }
        return fail(last);
    }

    auto try_endpoint(const pending_update& how, const std::string& endpoint) -> result<found_update> {
        auto manifest = fetch(how, endpoint, max_manifest);
        if (!manifest) return fail(manifest.error());
        auto sig = fetch(how, endpoint + ".sig", 64 << 10);
        if (!sig) return fail(sig.error());
        // Nothing of the manifest is read before its signature holds.
        if (auto ok = verify_signature(key_, manifest->body, sig->body); !ok)
            return fail(fmt::format("the release manifest is not trusted: {}", ok.error().message), error_kind::denied);
        // With exceptions turned off, malformed text gives a discarded value, which the next line
        // catches.
        json m = json::parse(manifest->body, nullptr, false);
        if (m.is_discarded() || !m.is_object() || !m.contains("version") || !m["version"].is_string())
            return fail("the release manifest has no version", error_kind::parse);
        auto remote = parse_version(m["version"].get<std::string>());
        auto current = parse_version(options_.current_version);
        if (!remote) return fail(fmt::format("the release manifest's version {:?} is no semantic version", m["version"].get<std::string>()), error_kind::parse);
        if (!current) return fail("the running version is no semantic version", error_kind::internal);
        // Equal and older versions are no update, so a signed but older manifest cannot lead to a
        // downgrade. From 1.4.0-rc.1, a feed with 1.4.0 compares as 1 and goes on. This comes
        // before the platform lookup, so a program that is up to date does not fail over a missing
        // build.
        if (compare_versions(*remote, *current) <= 0) return found_update{};
        const auto target = updater_target();
        if (!m.contains("platforms") || !m["platforms"].is_object() || !m["platforms"].contains(target))
            return fail(fmt::format("the release {} has no build for {}", m["version"].get<std::string>(), target), error_kind::not_found);
        const auto& p = m["platforms"][target];
        if (!p.is_object() || !p.contains("url") || !p["url"].is_string() || !p.contains("signature") || !p["signature"].is_string())
            return fail(fmt::format("the release's entry for {} lacks its url or signature", target), error_kind::parse);
        // p refers into m, so its strings are copied out before m is moved into the answer.
        pending_update u = how;
        u.version = m["version"].get<std::string>();
        u.url = p["url"].get<std::string>();
        u.signature = p["signature"].get<std::string>();
        return found_update{std::pair{std::move(u), std::move(m)}};
    }

    void install(const plugin_call& call, reply answer) {
        auto rid_arg = services::args_reader(call.args, call.command).integer("rid");
        if (!rid_arg) return answer.reject(rid_arg.error().message);
        // A negative id turns into a huge number, -1 into 18446744073709551615, and is then simply
        // not found.
        const uint64_t rid = uint64_t(*rid_arg);
        // "download" sets only the first flag, "install" only the second, and
        // "download_and_install" both.
        const bool download = call.command != "install", install = call.command != "download";
        pending_update update;
        {
            std::lock_guard lock(mutex_);
            auto it = pending_.find(rid);
            if (it == pending_.end()) return answer.reject(fmt::format("no update with id {}", rid));
            if (it->second.busy) return answer.reject("this update is already being downloaded or installed");
            if (!download && !it->second.verified) return answer.reject("the update has not been downloaded yet");
            // Set under the same lock as the test above, so of two simultaneous calls for one id
            // only one goes on. The worker then uses its own copy and needs no lock during the
            // long download.
            it->second.busy = true;
            update = it->second;
        }
        application* app = &call.app;
        app_ptr handle = call.app.handle();
        boost::asio::post(runtime::blocking(), [this, app, handle, rid, update, download, install, answer]() mutable {
            auto outcome = run_install(*app, handle, rid, update, download, install);
            {
                std::lock_guard lock(mutex_);
                // The entry still exists: checks spare busy entries, and other installs of this id
                // are turned away.
                auto& kept = pending_[rid];
                kept.busy = false;
                // After a failure the entry stays, no longer busy, and the same rid can be tried
                // again. If "download_and_install" fails while writing, its bytes are not kept and
                // the next try needs a download.
                if (outcome && download && !install) kept.verified = std::move(update.verified);
                if (outcome && install) pending_.erase(rid);
            }
            if (!outcome) {
                log::warn("updater", "update {} failed: {}", update.version, outcome.error().message);
                return answer.reject(refusal_text(outcome.error()));
            }
            // Asked before the answer goes: once it is out, the caller may end the application.
            if (install) restart_when_agreed(*app);
            answer.resolve(nullptr);
        });
    }

    /// Ending the program over unsaved work is the window's close decision: the restart waits for
    /// the page to let the window go, as a close does.
    void restart_when_agreed(application& app) {
        // Called from a pool thread, while the process must be replaced from the main one. The new
        // executable is already in place at this point, whatever the page decides.
        app.run_on_main([this, &app] {
            auto restart = [this, &app] {
                if (options_.restart) options_.restart(app);
                else restart_in_place(app, options_.target);
            };
            auto* decision = app.plugin_as<close_decision>("window");
            // Without a window plugin there is nobody to ask, so the restart happens at once.
            if (!decision) return restart();
            log::info("updater", "the update is installed; the program starts again once the page lets the window go");
            decision->request_close("main", restart);
        });
    }

    auto run_install(application& app, const app_ptr& handle, uint64_t rid, pending_update& update, bool download,
                     bool install) -> result<void> {
        if (download) {
            auto emit = [&](const char* event, json data) {
                // A progress event looks like
                // {"rid":3,"event":"Progress","data":{"chunkLength":16384}}; "Finished" has no
                // data member at all.
                json payload{{"rid", rid}, {"event", event}};
                if (!data.is_null()) payload["data"] = std::move(data);
                (void)handle->emit(updater_event, payload);
            };
            auto r = fetch(
                update, update.url, max_release,
                [&](const response_head& h) {
                    // An error page or other refused response must not be announced as a started
                    // download. The length is null when the server did not give one.
                    if (h.status >= 200 && h.status <= 299)
                        emit("Started", json{{"contentLength", h.content_length ? json(*h.content_length) : json(nullptr)}});
                },
                [&](size_t n) { emit("Progress", json{{"chunkLength", n}}); });
            if (!r) return fail(r.error());
            // Verified before anything is written.
            if (auto ok = verify_signature(key_, r->body, update.signature); !ok)
                return fail(fmt::format("the downloaded update is not trusted: {}", ok.error().message), error_kind::denied);
            // Sent after the signature check, so "Finished" means downloaded and verified, not
            // merely received.
            emit("Finished", nullptr);
            update.verified = std::move(r->body);
        }
        if (!install) return {};
        if (options_.target.empty()) return fail("cannot find the installed program", error_kind::io);
        // verified is present here: either the download above has just set it, or install()
        // refused the call for lack of it.
        if (auto ok = replace_file(options_.target, *update.verified); !ok) return ok;
        log::info("updater", "installed version {} into {}", update.version, log::quoted(options_.target.string()));
        (void)app;
        return {};
    }

    // Completed during setup and only read afterwards, by pool threads and the main thread,
    // without a lock; key_ is treated the same way.
    updater_options options_;
    public_key key_;
    // Guards pending_ and next_. It is held only for short map operations, not during transfers or
    // file writes.
    std::mutex mutex_;
    std::map<uint64_t, pending_update> pending_;
    uint64_t next_ = 1;
};

}  // namespace

auto make_updater_service(updater_options options) -> plugin_ptr { return std::make_unique<updater_service>(std::move(options)); }

}  // namespace zt::shell::net
