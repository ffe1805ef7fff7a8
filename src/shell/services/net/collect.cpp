/*
 * Collects a streamed response into one string while the calling thread waits in run. A local sink
 * receives the head, the pieces and the end from the transfer, and passes the first two on to the
 * caller's callbacks. Its own failure is checked before the transfer's result, so an oversized
 * body is reported as that and not as a cancellation.
 */
#include "shell/services/net/collect.hpp"

#include <fmt/format.h>

namespace zt::shell::net {

auto fetch_whole(request req, size_t limit, std::function<void(const response_head&)> on_head,
                 std::function<void(size_t)> on_chunk, std::shared_ptr<transfer> ctl) -> result<response> {
    struct sink final : transfer_sink {
        response out;
        size_t limit;
        std::optional<zt::error> failure;
        transfer* ctl = nullptr;
        std::function<void(const response_head&)> head_fn;
        std::function<void(size_t)> chunk_fn;
        result<void> end;
        void on_head(const response_head& h) override {
            out.head = h;
            if (head_fn) head_fn(h);
        }
        auto on_data(std::string_view bytes) -> take override {
            // Pieces still arriving after the cancel are dropped.
            if (failure) return take::accepted;
            // A body of exactly limit bytes passes: with a limit of 10 and 8 held, 2 more fit and
            // 3 fail.
            if (out.body.size() + bytes.size() > limit) {
                failure = zt::error{fmt::format("the response of {} is larger than {} bytes", out.head.url, limit), error_kind::network, {}};
                ctl->cancel();
                return take::accepted;
            }
            out.body.append(bytes);
            if (chunk_fn) chunk_fn(bytes.size());
            return take::accepted;
        }
        void on_end(result<void> r) override { end = std::move(r); }
    } s;
    if (!ctl) ctl = std::make_shared<transfer>();
    s.limit = limit;
    s.ctl = ctl.get();
    s.head_fn = std::move(on_head);
    s.chunk_fn = std::move(on_chunk);
    ctl->run(std::move(req), s);
    if (s.failure) return fail(*s.failure);
    if (!s.end) return fail(s.end.error());
    return std::move(s.out);
}

}  // namespace zt::shell::net
