#pragma once
//! Errors as values: every fallible function at a module edge answers `result<T>`.
//! The message is what the user sees, unchanged; kind and place help diagnostics.

#include <source_location>
#include <string>
#include <utility>

#include <tl/expected.hpp>

namespace zt {

/// Broad class of a failure; callers branch on it rarely, logs print it.
enum class error_kind { invalid_argument, io, network, parse, not_found, denied, busy, cancelled, internal };

/// A failure that crosses a module edge.
struct error {
    std::string message;
    error_kind kind = error_kind::internal;
    std::string where;  // "file:line" of the place it arose
};

template <typename T = void>
using result = tl::expected<T, error>;

/// Builds the unexpected branch of a `result`, recording where it arose.
[[nodiscard]] inline auto fail(std::string message, error_kind kind = error_kind::internal,
                               std::source_location loc = std::source_location::current())
    -> tl::unexpected<error> {
    std::string where = loc.file_name();
    if (auto slash = where.rfind('/'); slash != std::string::npos) where.erase(0, slash + 1);
    where += ':' + std::to_string(loc.line());
    return tl::unexpected<error>(error{std::move(message), kind, std::move(where)});
}

/// Passes an existing error on unchanged.
[[nodiscard]] inline auto fail(error e) -> tl::unexpected<error> { return tl::unexpected<error>(std::move(e)); }

}  // namespace zt
