#pragma once
//! What one conversion may take while it runs: parsed structure (XML trees with the parts they
//! are parsed from, the HTML tree) and the text it builds on the way to the Markdown. A small
//! input can unpack or multiply a thousandfold (a zip of repeated markup, one footnote cited a
//! hundred thousand times, reopened formatting in every paragraph); the budget ends such a
//! conversion with a text that names its limit, long before the program grows past a few hundred
//! MB. A conversion runs inside a `budget_scope` on its thread; outside one, nothing is counted.

#include <cstddef>
#include <exception>
#include <string>

namespace zt::doc_convert::detail {

/// The bounds of one conversion.
struct budget_limits {
    /// Parsed structure alive at once.
    std::size_t structure_bytes = 384u << 20;
    /// Text built on the way to the Markdown, each stage counted (a nested list's text once for
    /// every level it passes through).
    std::size_t text_bytes = 128u << 20;
};

/// A bound that ran out; thrown by the spending calls and answered as the conversion's error
/// where the scope was opened.
class budget_exceeded : public std::exception {
public:
    explicit budget_exceeded(std::string message) : message_(std::move(message)) {}
    [[nodiscard]] auto what() const noexcept -> const char* override { return message_.c_str(); }

private:
    std::string message_;
};

/// Counts one conversion on the calling thread from construction to destruction. Scopes do not nest.
class budget_scope {
public:
    explicit budget_scope(const budget_limits& limits);
    ~budget_scope();
    budget_scope(const budget_scope&) = delete;
    auto operator=(const budget_scope&) -> budget_scope& = delete;
};

/// Counts `bytes` of text built; throws `budget_exceeded` past the bound.
void spend_text(std::size_t bytes);

/// Takes `bytes` of structure; false past the bound, and nothing is taken then.
[[nodiscard]] auto take_structure(std::size_t bytes) -> bool;
/// Gives back structure taken with `take_structure`.
void give_back_structure(std::size_t bytes);
/// Throws `budget_exceeded` for the structure bound (after a `take_structure` that failed).
[[noreturn]] void structure_exhausted();

/// The conversion's error text for a structure that needs more than the bound.
[[nodiscard]] auto structure_limit_text() -> std::string;
/// Same for a bound of `limit` bytes.
[[nodiscard]] auto structure_limit_text(std::size_t limit) -> std::string;

/// Sizes in the error texts: "64 MB" (whole mebibytes, as a user reads sizes).
[[nodiscard]] auto megabytes(std::size_t bytes) -> std::string;

}  // namespace zt::doc_convert::detail
