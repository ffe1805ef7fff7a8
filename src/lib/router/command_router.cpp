// The table of the core's own commands and the dispatch over it.

#include "lib/router/command_router.hpp"

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "common/runtime.hpp"
#include "lib/router/arg_decoding.hpp"
#include "lib/router/font_families.hpp"
#include "lib/router/secrets.hpp"
#include "storage/storage.hpp"

#include "doc_convert/doc_convert.hpp"
#include "mcp/common/mindmap/operations.hpp"
#include "s3_sync/s3_sync.hpp"

namespace zt::lib::detail {
template <>
struct value_decoder<s3_sync::s3_config> {
    static auto decode(const nlohmann::json& v) -> tl::expected<s3_sync::s3_config, std::string> {
        auto r = s3_sync::decode_s3_config(v);
        if (!r) return tl::unexpected(r.error().message);
        return std::move(*r);
    }
};
}  // namespace zt::lib::detail

namespace zt::lib {
namespace {

using value = nlohmann::ordered_json;
/// A command's outcome: its value, or the error text the interface shows unchanged.
using answer = tl::expected<value, std::string>;

// --- turning command results into answers -------------------------------------------------

auto reply(const zt::result<void>& r) -> answer {
    if (!r) return tl::unexpected(r.error().message);
    return value(nullptr);
}
auto reply(const std::optional<std::string>& text) -> answer {
    if (!text) return value(nullptr);
    return value(*text);
}
[[maybe_unused]] auto reply(const zt::result<std::string>& r) -> answer {
    if (!r) return tl::unexpected(r.error().message);
    return value(*r);
}
auto reply(const zt::result<std::optional<std::string>>& r) -> answer {
    if (!r) return tl::unexpected(r.error().message);
    return reply(*r);
}
template <typename T>
[[maybe_unused]] auto reply_record(const zt::result<T>& r) -> answer {
    if (!r) return tl::unexpected(r.error().message);
    value out;
    to_json(out, *r);
    return out;
}

// The shell always hands the call's application handle over; a call without one is refused
// rather than dereferenced.
auto no_app(std::string_view command) -> answer {
    return tl::unexpected(fmt::format("Command {} needs the application handle", command));
}

// --- argument binding ---------------------------------------------------------------------

/// A named argument of kind T.
template <typename T>
struct arg {
    std::string_view key;
};

using runner = std::function<answer(command_call&)>;
/// Called once with a command's outcome, on whatever thread it ends.
using completion = std::function<void(answer)>;
/// Starts a command that waits without a thread and answers through the completion.
using starter = std::function<void(command_call&, completion)>;

/// Decodes the arguments in order, stopping at the first failure, then runs `body` with the
/// application handle followed by the decoded values.
template <typename Body, typename... T>
auto with_args(Body body, arg<T>... args) -> runner {
    return [body, keys = std::array<std::string_view, sizeof...(T)>{args.key...}](command_call& call) -> answer {
        std::tuple<std::optional<T>...> values;
        std::optional<std::string> failure;
        auto decode_one = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
            if (failure) return;
            using kind = std::tuple_element_t<I, std::tuple<T...>>;
            auto v = detail::decode_arg<kind>(call, keys[I]);
            if (v) std::get<I>(values).emplace(std::move(*v));
            else failure = std::move(v.error());
        };
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (decode_one(std::integral_constant<std::size_t, I>{}), ...);
        }(std::index_sequence_for<T...>{});
        if (failure) return tl::unexpected(std::move(*failure));
        return std::apply([&](auto&... v) { return body(call.app, std::move(*v)...); }, values);
    };
}

// --- the table ----------------------------------------------------------------------------

enum class run_mode {
    now,      // inside the dispatch, on the delivering (main) thread
    task,     // on the runtime's blocking pool; the router does not wait for it
    awaited,  // started from a worker, waits without a thread (a fetch), answers when it ends
};

struct command_entry {
    std::string_view name;
    run_mode mode;
    runner run;
    starter start = {};  // run_mode::awaited
};

auto build_table() -> std::vector<command_entry> {
    std::vector<command_entry> t;
    t.push_back({"get_storage_path", run_mode::now,
                 with_args([](const app_ptr&) { return reply(storage::get_storage_path()); })});
    t.push_back({"set_storage_path", run_mode::now,
                 with_args(
                     [](const app_ptr& app, std::string path, bool migrate) {
                         if (!app) return no_app("set_storage_path");
                         return reply(storage::set_storage_path(*app, path, migrate));
                     },
                     arg<std::string>{"path"}, arg<bool>{"migrate"})});
    t.push_back({"open_folder", run_mode::now,
                 with_args([](const app_ptr&, std::string path) { return reply(storage::open_folder(path)); },
                           arg<std::string>{"path"})});
    // The page fetch waits on the transfer loop, so many slow servers hold no thread.
    t.push_back({"convert_url_to_markdown", run_mode::awaited, {}, [](command_call& call, completion done) {
                     auto url = detail::decode_arg<std::string>(call, "url");
                     if (!url) return done(tl::unexpected(std::move(url.error())));
                     doc_convert::convert_url_to_markdown_async(
                         *url, doc_convert::fetch_options{},
                         [done = std::move(done)](zt::result<doc_convert::url_markdown> r) { done(reply_record(r)); });
                 }});
    t.push_back({"convert_doc_to_markdown", run_mode::task,
                 with_args(
                     [](const app_ptr&, std::string file_path) {
                         return reply(doc_convert::convert_doc_to_markdown(file_path));
                     },
                     arg<std::string>{"filePath"})});
    t.push_back({"s3_sync", run_mode::task,
                 with_args(
                     [](const app_ptr& app, s3_sync::s3_config config) {
                         if (!app) return no_app("s3_sync");
                         auto r = s3_sync::s3_sync(app, config);
                         if (!r) return answer(tl::unexpected(r.error().message));
                         return answer(s3_sync::to_json(*r));
                     },
                     arg<s3_sync::s3_config>{"config"})});
    t.push_back({"s3_sync_status", run_mode::task,
                 with_args(
                     [](const app_ptr&, s3_sync::s3_config config) {
                         auto r = s3_sync::s3_sync_status(config);
                         if (!r) return answer(tl::unexpected(r.error().message));
                         return answer(*r);
                     },
                     arg<s3_sync::s3_config>{"config"})});
    t.push_back({"s3_test_connection", run_mode::task,
                 with_args(
                     [](const app_ptr&, s3_sync::s3_config config) {
                         return reply(s3_sync::s3_test_connection(config));
                     },
                     arg<s3_sync::s3_config>{"config"})});
    // fontconfig may read its caches from disk the first time.
    t.push_back({"fonts_installed", run_mode::task,
                 with_args(
                     [](const app_ptr&, std::vector<std::string> families) -> answer {
                         value out = value::array();
                         for (bool installed : fonts::families_installed(families)) out.push_back(installed);
                         return out;
                     },
                     arg<std::vector<std::string>>{"families"})});
    // The interface begins an agent's operation only once its call is claimed; a lock and a lookup.
    // The claiming page is kept with the call, so a reload of it ends the call.
    t.push_back({"agent_claim_operation", run_mode::now, [](command_call& call) -> answer {
                     auto request_id = detail::decode_arg<std::string>(call, "requestId");
                     if (!request_id) return tl::unexpected(std::move(request_id.error()));
                     return value(mcp::mindmap::claim_operation(*request_id, call.page));
                 }});
    // The Secret Service answers over D-Bus, so these never run on the main loop.
    t.push_back({"get_secret", run_mode::task,
                 with_args([](const app_ptr&, std::string key) { return reply(secrets::get(key)); },
                           arg<std::string>{"key"})});
    t.push_back({"set_secret", run_mode::task,
                 with_args(
                     [](const app_ptr&, std::string key, std::string secret) {
                         return reply(secrets::set(key, secret));
                     },
                     arg<std::string>{"key"}, arg<std::string>{"value"})});
    t.push_back({"delete_secret", run_mode::task,
                 with_args([](const app_ptr&, std::string key) { return reply(secrets::remove(key)); },
                           arg<std::string>{"key"})});
    return t;
}

auto table() -> const std::vector<command_entry>& {
    static const std::vector<command_entry> t = build_table();
    return t;
}

void respond(command_call& call, answer a) {
    if (a) call.respond(true, std::move(*a));
    else call.respond(false, value(std::move(a.error())));
}

auto fault(const command_call& call, const std::exception& e) -> answer {
    return tl::unexpected(fmt::format("Command {} failed: {}", call.name, e.what()));
}

// Runs the entry and answers exactly once. Commands report failures as values; an exception
// here is a fault, answered as an error instead of taking the thread (and the call) down.
void run_and_answer(const command_entry& entry, command_call& call) {
    answer a;
    try {
        a = entry.run(call);
    } catch (const std::exception& e) {
        a = fault(call, e);
    }
    respond(call, std::move(a));
}

// Starts an awaited entry; the call is answered once, by the completion or by the fault.
void start_and_answer(const command_entry& entry, std::shared_ptr<command_call> call) {
    auto answered = std::make_shared<std::atomic<bool>>(false);
    auto done = [call, answered](answer a) {
        if (!answered->exchange(true)) respond(*call, std::move(a));
    };
    try {
        entry.start(*call, done);
    } catch (const std::exception& e) {
        done(fault(*call, e));
    }
}

}  // namespace

auto command_router(command_call& call) -> bool {
    // Exact names only: no case folding, trimming or aliases.
    const command_entry* entry = nullptr;
    for (const auto& e : table())
        if (e.name == call.name) {
            entry = &e;
            break;
        }
    if (!entry) return false;

    if (entry->mode == run_mode::now) {
        run_and_answer(*entry, call);
        return true;
    }
    // The task owns the call from here; entries live as long as the process.
    if (entry->mode == run_mode::awaited) {
        zt::runtime::spawn([entry, taken = std::make_shared<command_call>(std::move(call))]() mutable {
            start_and_answer(*entry, std::move(taken));
        });
        return true;
    }
    // Blocking bodies have a pool of their own: the call reader and quick commands never wait behind them.
    zt::runtime::spawn_blocking([entry, taken = std::move(call)]() mutable { run_and_answer(*entry, taken); });
    return true;
}

}  // namespace zt::lib
