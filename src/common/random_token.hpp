#pragma once
//! Secret tokens for the channels between the core and its page: random bytes from the kernel,
//! written as lower-case hexadecimal.

#include <cstddef>
#include <optional>
#include <string>

namespace zt {

/// `bytes` random bytes from the kernel's generator as 2 × `bytes` hexadecimal digits, or nothing
/// when the generator fails. Starts no library: the program draws its keys at start-up.
[[nodiscard]] auto random_hex_token(std::size_t bytes) -> std::optional<std::string>;

}  // namespace zt
