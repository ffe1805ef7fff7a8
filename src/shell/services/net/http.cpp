// "http": the interface's HTTP client over libcurl, with bodies read chunk by chunk.

#include <deque>
#include <map>

#include <fmt/format.h>

#include "common/log.hpp"
#include "shell/access/access.hpp"
#include "shell/services/args.hpp"
#include "shell/services/net/net.hpp"
#include "shell/services/net/test_hooks.hpp"
#include "shell/services/net/transfer.hpp"

namespace zt::shell::net {
namespace {

using nlohmann::json;
using services::args_reader;
using services::invalid_args;

constexpr size_t max_unread = 1 << 20;

/// One request of the page, from `fetch` until its body has been read or it was cancelled.
class fetch_state final : public transfer_sink {
public:
    // Two sides meet in this object: on_head, on_data and on_end run on the transfer's thread,
    // while send, read and cancel come from the page's calls. Whichever side is first leaves its
    // half under mutex_, either data or a waiting reply, and the other side completes it.
    explicit fetch_state(uint64_t rid) : rid_(rid) {}

    void on_head(const response_head& head) override {
        std::optional<reply> waiting;
        {
            std::lock_guard lock(mutex_);
            // The head is stored even when a reply is waiting, because send() serves later calls
            // from it. Replies are moved out under the lock, so no other path can answer them
            // again, and resolved after it is released.
            head_ = head;
            waiting.swap(send_);
        }
        if (waiting) waiting->resolve(head_json(head));
    }

    auto on_data(std::string_view bytes) -> take override {
        std::optional<reply> waiting;
        {
            std::lock_guard lock(mutex_);
            if (cancelled_) return take::accepted;
            // read() parks its reply only when chunks_ is empty, so these bytes can go straight to
            // the page without overtaking older ones.
            if (read_) {
                waiting.swap(read_);
            } else {
                // The limit is tested before the chunk is added: with 1,048,575 bytes waiting the
                // next chunk is still queued, with 1,048,576 it is refused. Refusing loses
                // nothing, as libcurl keeps the chunk and delivers it again once resumed.
                if (unread_ >= max_unread) return take::pause;
                chunks_.emplace_back(bytes);
                unread_ += bytes.size();
                return take::accepted;
            }
        }
        waiting->resolve(json{{"data", base64_encode(bytes)}, {"done", false}});
        return take::accepted;
    }

    // With no reply waiting, the outcome just stays in ended_ and error_ and the request stays
    // registered until a later send(), read() or cancel. Bytes that arrived before a failure can
    // therefore still be read before the error is reported.
    void on_end(result<void> outcome) override {
        std::optional<reply> send, read;
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
            if (!outcome) error_ = outcome.error().message;
            send.swap(send_);
            if (chunks_.empty()) read.swap(read_);
        }
        // Forgotten before answering, so the page's next call already finds the request gone.
        if ((send && !head_) || read) forget();
        if (send && !head_) send->reject(error_.value_or("the connection ended before a response arrived"));
        if (read) answer_end(*read);
    }

    // Answers from what is already known, or parks the reply for on_head or on_end. The head is
    // looked at before the end, so a response that was complete before this call still resolves,
    // and a break in its body is left for read() to report.
    void send(reply answer) {
        std::unique_lock lock(mutex_);
        if (cancelled_) return lock.unlock(), answer.reject(cancelled_message);
        if (head_) {
            auto h = *head_;
            lock.unlock();
            return answer.resolve(head_json(h));
        }
        if (ended_) {
            auto e = error_.value_or("the connection ended before a response arrived");
            lock.unlock();
            forget();
            return answer.reject(e);
        }
        // There is one slot for the reply; overwriting it would leave the earlier call without an
        // answer.
        if (send_) return lock.unlock(), answer.reject("a response is already awaited for this request");
        send_ = std::move(answer);
    }

    // Everything queued goes out as one answer: three chunks of 16 KiB come back as one piece of
    // 48 KiB. `done` is false even if the transfer has ended by then; the next call finds the
    // queue empty and reports the end.
    void read(reply answer) {
        std::unique_lock lock(mutex_);
        if (cancelled_) return lock.unlock(), answer.reject(cancelled_message);
        if (!chunks_.empty()) {
            std::string data;
            while (!chunks_.empty()) {
                data += chunks_.front();
                chunks_.pop_front();
            }
            const bool was_full = unread_ >= max_unread;
            unread_ = 0;
            lock.unlock();
            // Only a full queue can have made on_data refuse a chunk, so smaller reads need no
            // wake-up. unread_ must be reset first, because the resumed transfer offers its chunk
            // to on_data again, which would otherwise pause once more.
            if (was_full && ctl_) ctl_->resume();
            answer.resolve(json{{"data", base64_encode(data)}, {"done", false}});
            return;
        }
        if (ended_) {
            lock.unlock();
            forget();
            answer_end(answer);
            return;
        }
        if (read_) return lock.unlock(), answer.reject("a body read is already waiting for this request");
        read_ = std::move(answer);
    }

    // Pending replies are taken out under the lock, so the on_end that the stopped transfer still
    // sends finds none to answer. Later send() and read() calls are turned away by cancelled_.
    void cancel() {
        std::optional<reply> send, read;
        {
            std::lock_guard lock(mutex_);
            cancelled_ = true;
            chunks_.clear();
            send.swap(send_);
            read.swap(read_);
        }
        if (ctl_) ctl_->cancel();
        if (send) send->reject(cancelled_message);
        if (read) read->reject(cancelled_message);
    }

    // Must run before start(): ctl_ and forget_ are read without the lock, and creating the thread
    // is what makes them visible to it.
    void attach(std::shared_ptr<transfer> ctl, std::function<void()> forget) {
        ctl_ = std::move(ctl);
        forget_ = std::move(forget);
    }

private:
    [[nodiscard]] auto head_json(const response_head& h) const -> nlohmann::ordered_json {
        // A list of pairs, unlike an object, keeps the order and repeated names such as two
        // Set-Cookie headers.
        nlohmann::ordered_json headers = nlohmann::ordered_json::array();
        for (const auto& x : h.headers) headers.push_back({x.name, x.value});
        return {{"status", h.status}, {"statusText", h.status_text}, {"url", h.url}, {"headers", headers}, {"rid", rid_}};
    }
    // Reads error_ without the lock, which works because both callers get here only after on_end,
    // its only writer, has set it.
    void answer_end(const reply& r) {
        if (error_) r.reject(*error_);
        else r.resolve(json{{"data", ""}, {"done", true}});
    }
    void forget() {
        if (forget_) forget_();
    }

    const uint64_t rid_;
    std::mutex mutex_;
    std::optional<response_head> head_;
    std::deque<std::string> chunks_;
    size_t unread_ = 0;
    bool ended_ = false;
    bool cancelled_ = false;
    std::optional<std::string> error_;
    std::optional<reply> send_, read_;
    std::shared_ptr<transfer> ctl_;
    std::function<void()> forget_;
};

/// The request of a `fetch` call, or the argument error.
auto read_request(const json& args, const std::string& command) -> result<request> {
    args_reader in(args, command);
    request req;
    auto url = in.string("url");
    if (!url) return fail(url.error());
    req.url = *url;
    auto method = in.optional_string("method");
    if (!method) return fail(method.error());
    req.method = method->value_or("GET");
    for (auto& c : req.method) c = char(std::toupper(static_cast<unsigned char>(c)));

    if (auto it = args.find("headers"); it != args.end() && !it->is_null()) {
        if (!it->is_array()) return fail(invalid_args("headers", command, "expected a list of [name, value] pairs"), error_kind::invalid_argument);
        for (const auto& pair : *it) {
            if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
                return fail(invalid_args("headers", command, "expected a list of [name, value] pairs"), error_kind::invalid_argument);
            req.headers.push_back({pair[0].get<std::string>(), pair[1].get<std::string>()});
        }
    }
    auto body = in.optional_string("body");
    if (!body) return fail(body.error());
    if (*body) {
        auto bytes = base64_decode(**body);
        if (!bytes) return fail(invalid_args("body", command, "expected Base64 text"), error_kind::invalid_argument);
        req.body = std::move(*bytes);
    }
    if (auto it = args.find("proxy"); it != args.end() && !it->is_null()) {
        // `all` first points at the value of "all" and, if that is an object with a url, moves on
        // to the url. Anything but a string at the end is an error, so a malformed proxy does not
        // silently become a direct connection.
        const json* all = it->is_object() && it->contains("all") ? &(*it)["all"] : nullptr;
        if (all && all->is_object() && all->contains("url")) all = &(*all)["url"];
        if (!all || !all->is_string())
            return fail(invalid_args("proxy", command, "expected {all: url}"), error_kind::invalid_argument);
        req.proxy = all->get<std::string>();
    }
    for (auto [key, target] : {std::pair{"connectTimeout", &req.connect_timeout_ms}, std::pair{"timeout", &req.timeout_ms}}) {
        auto v = in.optional_integer(key);
        if (!v) return fail(v.error());
        if (*v) {
            if (**v < 0) return fail(invalid_args(key, command, "expected milliseconds"), error_kind::invalid_argument);
            *target = long(**v);
        }
    }
    auto redirects = in.optional_integer("maxRedirections");
    if (!redirects) return fail(redirects.error());
    // Counts out of range are bent rather than refused: 250 becomes 100, and -3 becomes 0, with
    // which redirects are delivered as ordinary responses.
    if (*redirects) req.max_redirects = int(std::clamp<int64_t>(**redirects, 0, 100));
    return req;
}

/// The requests in flight, by id. Shared with the transfers, which may end after the service.
struct registry {
    std::mutex mutex;
    std::map<uint64_t, std::shared_ptr<fetch_state>> requests;
};

class http_service final : public plugin {
public:
    // The map is swapped out so that cancelling runs without the lock, which a transfer ending at
    // that moment takes through its forget function. Transfers are not waited for; their threads
    // hold their own references to the state.
    ~http_service() override {
        std::map<uint64_t, std::shared_ptr<fetch_state>> all;
        {
            std::lock_guard lock(registry_->mutex);
            all.swap(registry_->requests);
        }
        for (auto& [rid, s] : all) s->cancel();
    }

    [[nodiscard]] auto name() const -> std::string override { return "http"; }
    // The page's addresses of outside services follow the same test hooks as this client's.
    [[nodiscard]] auto page_script() const -> std::string override { return test_build_page_script(); }

    void handle(const plugin_call& call, reply answer) override {
        if (call.command == "fetch") return fetch(call, std::move(answer));
        if (call.command != "fetch_send" && call.command != "fetch_read_body" && call.command != "fetch_cancel")
            return plugin::handle(call, answer);
        auto rid = args_reader(call.args, call.command).integer("rid");
        if (!rid) return answer.reject(rid.error().message);
        auto state = find(uint64_t(*rid));
        if (!state) {
            if (call.command == "fetch_cancel") return answer.resolve(nullptr);  // already over
            return answer.reject(fmt::format("no request with id {}", *rid));
        }
        if (call.command == "fetch_send") return state->send(std::move(answer));
        if (call.command == "fetch_read_body") return state->read(std::move(answer));
        state->cancel();
        drop(uint64_t(*rid));
        answer.resolve(nullptr);
    }

private:
    void fetch(const plugin_call& call, reply answer) {
        auto req = read_request(call.args, call.command);
        if (!req) return answer.reject(req.error().message);
        // Checked here so that a refused URL rejects `fetch` itself. The transfer repeats the
        // check through `admit` for each hop on its own thread, so the lambda keeps its own copy
        // of the grant.
        if (auto ok = check_fetch_url(call.grant, req->url); !ok) return answer.reject(ok.error().message);
        req->admit = [grant = call.grant](const std::string& url) { return check_fetch_url(grant, url); };

        const uint64_t rid = next_++;
        auto state = std::make_shared<fetch_state>(rid);
        {
            std::lock_guard lock(registry_->mutex);
            // Registered before the page learns the id, so its first fetch_send finds the request.
            registry_->requests[rid] = state;
        }
        log::debug("http", "fetch {} {} as request {}", req->method, req->url, rid);
        auto ctl = std::make_shared<transfer>();
        // The registry owns the state and the state owns this function, so a shared pointer here
        // would form a cycle. The weak one also lets a transfer that outlives the service skip the
        // erase.
        state->attach(ctl, [weak = std::weak_ptr<registry>(registry_), rid] {
            if (auto r = weak.lock()) {
                std::lock_guard lock(r->mutex);
                r->requests.erase(rid);
            }
        });
        start(std::move(ctl), std::move(*req), state);
        answer.resolve(rid);
    }

    // The returned pointer keeps the request alive for the caller even if another thread removes
    // it from the map meanwhile.
    auto find(uint64_t rid) -> std::shared_ptr<fetch_state> {
        std::lock_guard lock(registry_->mutex);
        auto it = registry_->requests.find(rid);
        return it == registry_->requests.end() ? nullptr : it->second;
    }
    void drop(uint64_t rid) {
        std::lock_guard lock(registry_->mutex);
        registry_->requests.erase(rid);
    }

    std::shared_ptr<registry> registry_ = std::make_shared<registry>();
    // Counts up from 1 and is not reset, so a late call with an old id cannot reach a newer
    // request.
    std::atomic<uint64_t> next_{1};
};

}  // namespace

auto make_http_service() -> plugin_ptr { return std::make_unique<http_service>(); }

}  // namespace zt::shell::net
