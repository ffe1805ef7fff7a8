// "upload": downloads to a file (temporary file, then rename) and uploads of a file, with progress.

#include <chrono>
#include <memory>

#include <fmt/format.h>

#include "common/atomic_file.hpp"
#include "common/log.hpp"
#include "shell/access/access.hpp"
#include "shell/app_context.hpp"
#include "shell/services/args.hpp"
#include "shell/services/net/net.hpp"
#include "shell/services/net/transfer.hpp"

namespace zt::shell::net {
namespace {

using nlohmann::json;
using services::args_reader;
using services::invalid_args;
namespace fs = std::filesystem;

// Ceiling for the answer text that upload_sink collects: 16 << 20 is 16,777,216 bytes.
constexpr size_t max_upload_answer = 16 << 20;

// Accepts an object or a list of pairs: {"Accept": "text/plain"} and [["Accept", "text/plain"]]
// give the same single entry, but only the list can repeat a name. Absent or null means no
// headers. Values are not converted, so {"X-Count": 3} refuses the whole call.
auto read_headers(const json& args, const std::string& command) -> result<std::vector<header>> {
    std::vector<header> out;
    auto it = args.find("headers");
    if (it == args.end() || it->is_null()) return out;
    if (it->is_object()) {
        for (const auto& [k, v] : it->items()) {
            if (!v.is_string()) return fail(invalid_args("headers", command, "expected texts as header values"), error_kind::invalid_argument);
            out.push_back({k, v.get<std::string>()});
        }
        return out;
    }
    if (it->is_array()) {
        for (const auto& p : *it) {
            if (!p.is_array() || p.size() != 2 || !p[0].is_string() || !p[1].is_string())
                return fail(invalid_args("headers", command, "expected [name, value] pairs"), error_kind::invalid_argument);
            out.push_back({p[0].get<std::string>(), p[1].get<std::string>()});
        }
        return out;
    }
    return fail(invalid_args("headers", command, "expected an object of header values"), error_kind::invalid_argument);
}

auto admit_url(const std::string& url) -> result<void> {
    if (is_https_or_loopback(url)) return {};
    return fail(fmt::format("url not allowed on the configured scope: {}", url), error_kind::denied);
}

/// Progress events, at most one every 50 ms except the last.
class progress {
public:
    progress(app_ptr app, json id) : app_(std::move(app)), id_(std::move(id)) {}
    // `bytes` is what moved since the previous step, `so_far` the running total. Steps inside the
    // 50 ms window add up in pending_: after an event, steps of 500 bytes at 20 ms and 700 at 60
    // ms give one event with progress 1200.
    void step(uint64_t bytes, uint64_t so_far, uint64_t total, bool last = false) {
        pending_ += bytes;
        auto now = std::chrono::steady_clock::now();
        if (!last && now - sent_at_ < std::chrono::milliseconds(50)) return;
        sent_at_ = now;
        (void)app_->emit(progress_event, json{{"id", id_}, {"progress", pending_}, {"progressTotal", so_far}, {"total", total}});
        // Cleared only when an event went out, so the progress values of all events add up to the
        // bytes moved.
        pending_ = 0;
    }

private:
    app_ptr app_;
    json id_;
    uint64_t pending_ = 0;
    std::chrono::steady_clock::time_point sent_at_{};
};

// Writes the body into the staged file and commits it at the end. The first failure is kept in
// failure_ and cancels the transfer; the reply is given in on_end alone, so the page gets one
// answer whichever step failed.
class download_sink final : public transfer_sink {
public:
    download_sink(fs::path target, std::unique_ptr<staged_file> file, app_ptr app, json id, reply answer,
                  std::shared_ptr<transfer> ctl)
        : target_(std::move(target)), file_(std::move(file)), progress_(std::move(app), std::move(id)),
          answer_(std::move(answer)), ctl_(std::move(ctl)) {}

    void on_head(const response_head& h) override {
        // A response without a length is reported with a total of 0, which the page has to read as
        // unknown.
        total_ = h.content_length.value_or(0);
        if (h.status < 200 || h.status > 299) {
            failure_ = fmt::format("Download failed with status {}: {}", h.status, h.status_text);
            ctl_->cancel();
        }
    }
    auto on_data(std::string_view bytes) -> take override {
        // Bytes that still come after a failure are swallowed: the body of a 404 must not reach
        // the staged file.
        if (failure_) return take::accepted;
        if (auto w = file_->append(bytes); !w) {
            failure_ = cannot_write(w.error());
            ctl_->cancel();
            return take::accepted;
        }
        so_far_ += bytes.size();
        progress_.step(bytes.size(), so_far_, total_);
        return take::accepted;
    }
    void on_end(result<void> outcome) override {
        // A failure noted earlier wins over `outcome`, whose message would hide the status or
        // write error that led to the cancel.
        if (!failure_ && !outcome) failure_ = outcome.error().message;
        if (!failure_) {
            if (auto c = file_->commit(); !c) failure_ = cannot_write(c.error());
        }
        if (failure_) {
            file_.reset();  // the temporary file goes, the old file stays
            return answer_.reject(*failure_);
        }
        // Passing `last` sends the bytes the 50 ms limit still held back, before the reply goes
        // out.
        progress_.step(0, so_far_, total_, true);
        answer_.resolve(nullptr);
    }

private:
    [[nodiscard]] auto cannot_write(const error& e) const -> std::string {
        return fmt::format("cannot write {}: {}", target_.string(), e.message);
    }

    fs::path target_;
    std::unique_ptr<staged_file> file_;
    progress progress_;
    reply answer_;
    std::shared_ptr<transfer> ctl_;
    uint64_t total_ = 0, so_far_ = 0;
    std::optional<std::string> failure_;
};

// Gathers the server's answer while the file goes out. The status is judged only in on_end, so the
// body of a refused upload is collected too but not passed on.
class upload_sink final : public transfer_sink {
public:
    upload_sink(app_ptr app, json id, reply answer, std::shared_ptr<transfer> ctl)
        : progress_(std::move(app), std::move(id)), answer_(std::move(answer)), ctl_(std::move(ctl)) {}
    void on_head(const response_head& h) override { head_ = h; }
    auto on_data(std::string_view bytes) -> take override {
        if (body_.size() + bytes.size() <= max_upload_answer) body_.append(bytes);
        return take::accepted;
    }
    void on_sent(uint64_t sent, uint64_t total) override {
        // `sent` is a running total, so the step is its difference from last_: 1000 and then 2500
        // reports 1500. Both are unsigned, so `sent` must not go down between calls.
        progress_.step(sent - last_, sent, total, sent == total);
        last_ = sent;
    }
    void on_end(result<void> outcome) override {
        if (!outcome) return answer_.reject(outcome.error().message);
        if (head_.status < 200 || head_.status > 299)
            return answer_.reject(fmt::format("Upload failed with status {}: {}", head_.status, head_.status_text));
        answer_.resolve(body_);
    }

private:
    progress progress_;
    reply answer_;
    std::shared_ptr<transfer> ctl_;
    response_head head_;
    std::string body_;
    uint64_t last_ = 0;
};

class upload_service final : public plugin {
public:
    [[nodiscard]] auto name() const -> std::string override { return "upload"; }

    // Both commands share the checks of arguments, address and path, and no transfer starts before
    // these pass. They part once the request is built: an upload reads the checked path, a
    // download stages a file for it.
    void handle(const plugin_call& call, reply answer) override {
        if (call.command != "download" && call.command != "upload") return plugin::handle(call, answer);
        const bool down = call.command == "download";
        args_reader in(call.args, call.command);
        auto url = in.string("url");
        if (!url) return answer.reject(url.error().message);
        auto file = in.string("filePath");
        if (!file) return answer.reject(file.error().message);
        auto headers = read_headers(call.args, call.command);
        if (!headers) return answer.reject(headers.error().message);
        json id = call.args.contains("id") ? call.args["id"] : json(nullptr);
        if (auto ok = admit_url(*url); !ok) return answer.reject(ok.error().message);

        // The file must lie where the file-system service would let the page write (or read) it.
        call_request as_fs{"fs", down ? "write_file" : "read_file", call.from.window, call.from.webview,
                                   call.from.origin, true};
        // The decision is asked for in the name of the fs service, so the paths admitted are those
        // granted for its write_file or read_file, not for this service's own commands.
        auto grant = call.app.context().access.decide(as_fs);
        if (!grant) return answer.reject(fmt::format("forbidden path: {}", *file));
        auto path = check_fs_path(*grant, call.app.fs_scope(), *file);
        if (!path) return answer.reject(path.error().message);

        request req;
        req.url = *url;
        req.headers = std::move(*headers);
        req.admit = admit_url;
        if (auto proxy = in.optional_string("proxy"); proxy && *proxy) req.proxy = **proxy;
        auto ctl = std::make_shared<transfer>();

        if (!down) {
            auto method = in.optional_string("method");
            if (!method) return answer.reject(method.error().message);
            req.method = method->value_or("POST");
            req.body_file = *path;
            // Checked before the start, so a folder or a missing file gets a clear reply instead
            // of a failed transfer.
            if (!fs::is_regular_file(*path)) return answer.reject(fmt::format("cannot read {}: no such file", *file));
            return start(ctl, std::move(req), std::make_shared<upload_sink>(call.app.handle(), id, answer, ctl));
        }

        fs::path target(*path);
        // Opening the staged file first makes an unwritable target fail before any request goes
        // out.
        auto staged = staged_file::open(target);
        if (!staged) return answer.reject(fmt::format("cannot write {}: {}", *file, staged.error().message));
        start(ctl, std::move(req),
              std::make_shared<download_sink>(target, std::move(*staged), call.app.handle(), id, answer, ctl));
    }
};

}  // namespace

auto make_upload_service() -> plugin_ptr { return std::make_unique<upload_service>(); }

}  // namespace zt::shell::net
