#include "doc_convert/detail/budget.hpp"

#include <cstdlib>
#include <algorithm>
#include <cstddef>

#include <fmt/format.h>
#include <pugixml.hpp>

namespace zt::doc_convert::detail {

namespace {

struct counters {
    budget_limits limits;
    std::size_t structure = 0;
    std::size_t text = 0;
};

thread_local counters* current = nullptr;

// XML trees are the structure most inputs build. The parser's allocations are counted on the
// thread of an open scope (the process's other XML users, on other threads, are not), each with a
// small header that remembers its size. The functions are the parser's from the program's start
// on (see below), so every block they free was allocated by them.
struct alignas(std::max_align_t) xml_header {
    std::size_t size;
    bool counted;
};

auto xml_allocate(std::size_t size) -> void* {
    const bool counted = current != nullptr;
    if (counted && !take_structure(size + sizeof(xml_header))) return nullptr;  // the parser reports it
    auto* h = static_cast<xml_header*>(std::malloc(sizeof(xml_header) + size));
    if (h == nullptr) {
        if (counted) give_back_structure(size + sizeof(xml_header));
        return nullptr;
    }
    h->size = size;
    h->counted = counted;
    return h + 1;
}

void xml_deallocate(void* ptr) {
    if (ptr == nullptr) return;
    auto* h = static_cast<xml_header*>(ptr) - 1;
    if (h->counted) give_back_structure(h->size + sizeof(xml_header));
    std::free(h);
}

// Installed while the program initialises, before any thread can hold a tree allocated otherwise.
[[maybe_unused]] const bool xml_trees_counted = [] {
    pugi::set_memory_management_functions(xml_allocate, xml_deallocate);
    return true;
}();

}  // namespace

budget_scope::budget_scope(const budget_limits& limits) { current = new counters{limits}; }

budget_scope::~budget_scope() {
    delete current;
    current = nullptr;
}

void spend_text(std::size_t bytes) {
    if (current == nullptr) return;
    current->text += bytes;
    if (current->text > current->limits.text_bytes)
        throw budget_exceeded(fmt::format("document too large: its converted text would take more than {} of memory",
                                          megabytes(current->limits.text_bytes)));
}

auto take_structure(std::size_t bytes) -> bool {
    if (current == nullptr) return true;
    if (bytes > current->limits.structure_bytes - current->structure) return false;
    current->structure += bytes;
    return true;
}

void give_back_structure(std::size_t bytes) {
    if (current == nullptr) return;
    current->structure -= std::min(bytes, current->structure);
}

void structure_exhausted() { throw budget_exceeded(structure_limit_text()); }

auto structure_limit_text() -> std::string {
    return structure_limit_text(current ? current->limits.structure_bytes : budget_limits{}.structure_bytes);
}

auto structure_limit_text(std::size_t limit) -> std::string {
    return fmt::format("document too large: converting it would take more than {} of memory", megabytes(limit));
}

auto megabytes(std::size_t bytes) -> std::string {
    const double mb = static_cast<double>(bytes) / (1024.0 * 1024.0);
    if (mb >= 10 || bytes % (1u << 20) == 0) return fmt::format("{:.0f} MB", mb);
    return fmt::format("{:.1f} MB", mb);
}

}  // namespace zt::doc_convert::detail
