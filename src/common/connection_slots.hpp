#pragma once
//! The connections a loopback server serves at once. Each connection holds a slot while it lives.
//! A full server makes room for a new connection by closing the one that has waited longest for
//! its next request (idle between requests, or with a request still arriving), so connections
//! that send nothing cannot lock out those that do; only when every slot is busy answering a
//! request is a new connection refused. Thread-safe.

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

namespace zt {

class connection_slots : public std::enable_shared_from_this<connection_slots> {
    struct entry;

public:
    /// A connection's hold on the table; given back when dropped.
    class slot {
    public:
        ~slot();
        slot(const slot&) = delete;
        auto operator=(const slot&) -> slot& = delete;
        /// The connection waits for its next request, or reads one: it may give way from now.
        void waiting();
        /// The connection answers a request: it keeps its slot until `waiting` again.
        void busy();

    private:
        friend class connection_slots;
        slot(std::shared_ptr<connection_slots> table, std::list<entry>::iterator at) : table_(std::move(table)), at_(at) {}
        std::shared_ptr<connection_slots> table_;
        std::list<entry>::iterator at_;
    };

    /// Makes a table of `capacity` slots (at least one).
    [[nodiscard]] static auto create(std::size_t capacity) -> std::shared_ptr<connection_slots>;

    /// A slot for a new connection, which counts as waiting for its first request; none when every
    /// slot is busy. `give_way` is called at most once, on the thread of a later `admit` and
    /// outside the table's lock, when this connection must make room: it must close the connection.
    [[nodiscard]] auto admit(std::function<void()> give_way) -> std::unique_ptr<slot>;
    /// Connections holding a slot.
    [[nodiscard]] auto size() const -> std::size_t;

private:
    using clock = std::chrono::steady_clock;
    struct entry {
        std::optional<clock::time_point> waiting_since;  // none while busy
        std::function<void()> give_way;
        bool gone = false;  // made room; its slot is already free
    };
    explicit connection_slots(std::size_t capacity) : capacity_(capacity < 1 ? 1 : capacity) {}

    std::size_t capacity_;
    mutable std::mutex lock_;
    std::list<entry> entries_;  // gone ones stay until their slot is dropped
    std::size_t held_ = 0;      // entries that are not gone
};

}  // namespace zt
