/*
 * A single background thread drives a libcurl multi handle, and other threads hand it transfers
 * through a queue. The add method puts an easy handle and its callback in incoming_ under the
 * mutex and wakes the poll; run takes the batch, registers it with libcurl and keeps it in
 * running_ until its done message arrives. The mutex covers the queue and the stop flag, while
 * running_ needs no lock.
 */
#include "common/curl_loop.hpp"

#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace zt::curl {
namespace {

struct pending {
    easy_ptr handle;
    transfer_done done;
};

class transfer_loop {
public:
    transfer_loop() {
        global_init();
        multi_.reset(curl_multi_init());
        // The members declared after thread_ are initialised before this body runs, so the new
        // thread may use them at once. Without a multi handle no thread starts and add refuses
        // each transfer.
        if (multi_) thread_ = std::thread([this] { run(); });
    }
    ~transfer_loop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        // A wakeup sent while the loop is not polling makes its next poll return at once, so the
        // stop is not lost between the check and the poll.
        if (multi_) curl_multi_wakeup(multi_.get());
        if (thread_.joinable()) thread_.join();
    }
    transfer_loop(const transfer_loop&) = delete;
    auto operator=(const transfer_loop&) -> transfer_loop& = delete;

    void add(easy_ptr handle, transfer_done done) {
        bool taken = false;
        {
            std::lock_guard lock(mutex_);
            // The flag is tested under the same lock as the push, so a transfer accepted here is
            // in the queue before run makes its last swap.
            if (multi_ && !stopping_) {
                incoming_.push_back({std::move(handle), std::move(done)});
                taken = true;
            }
        }
        // Both calls happen with the mutex released, so a callback may start another transfer
        // without deadlock.
        if (taken) curl_multi_wakeup(multi_.get());
        else done(CURLE_FAILED_INIT, std::move(handle));
    }

private:
    void run() {
        CURLM* m = multi_.get();
        for (;;) {
            std::vector<pending> taken;
            {
                std::lock_guard lock(mutex_);
                if (stopping_) break;
                taken.swap(incoming_);
            }
            for (auto& p : taken) {
                CURL* c = p.handle.get();
                if (curl_multi_add_handle(m, c) != CURLM_OK) {
                    p.done(CURLE_FAILED_INIT, std::move(p.handle));
                    continue;
                }
                // The raw pointer c was read before p is moved from; it is the key by which the
                // done message finds this entry.
                running_.emplace(c, std::move(p));
            }
            int still = 0;
            curl_multi_perform(m, &still);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(m, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                CURL* c = msg->easy_handle;
                // The result is copied first because the message does not survive
                // curl_multi_remove_handle.
                const CURLcode rc = msg->data.result;
                curl_multi_remove_handle(m, c);
                auto it = running_.find(c);
                if (it == running_.end()) continue;
                auto p = std::move(it->second);
                // The entry goes before the callback, which may free the handle: a later handle
                // could get the same address, and emplace would then not insert it.
                running_.erase(it);
                p.done(rc, std::move(p.handle));
            }
            // Woken by a new transfer, by the network, or to look at libcurl's own timers.
            curl_multi_poll(m, nullptr, 0, 1000, nullptr);
        }
        // Ending: every transfer still running is answered, none is left hanging.
        for (auto& [c, p] : running_) {
            curl_multi_remove_handle(m, c);
            p.done(CURLE_ABORTED_BY_CALLBACK, std::move(p.handle));
        }
        running_.clear();
        // Once stopping_ is set add queues nothing more, so one swap empties the queue for good.
        std::vector<pending> taken;
        {
            std::lock_guard lock(mutex_);
            taken.swap(incoming_);
        }
        for (auto& p : taken) p.done(CURLE_ABORTED_BY_CALLBACK, std::move(p.handle));
    }

    multi_ptr multi_;
    std::thread thread_;
    std::mutex mutex_;
    bool stopping_ = false;              // guarded by mutex_
    std::vector<pending> incoming_;      // guarded by mutex_
    std::map<CURL*, pending> running_;  // the loop's thread only
};

auto the_loop() -> transfer_loop& {
    static transfer_loop loop;
    return loop;
}

}  // namespace

void perform_async(easy_ptr handle, transfer_done done) { the_loop().add(std::move(handle), std::move(done)); }

}  // namespace zt::curl
