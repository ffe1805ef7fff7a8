#pragma once
//! Release signatures: Ed25519 keys and signatures in a two-line text form, each text carried as
//! standard Base64.
//!
//! Public key text (Base64 of two lines, each ending in "\n"):
//!   "untrusted comment: <free text ending in the key id as 16 upper-case hex digits>"
//!   Base64 of "Ed" + key id (8 bytes; shown as a little-endian number) + Ed25519 public key (32 bytes)
//! Signature text (Base64 of four lines, each ending in "\n"):
//!   "untrusted comment: <free text>"
//!   Base64 of "Ed" + key id (8 bytes) + Ed25519 signature of the signed bytes (64 bytes)
//!   "trusted comment: <text>"
//!   Base64 of the Ed25519 signature of (the 64 signature bytes above + <text>)
//! The trusted comment is covered by the second signature, so it cannot be changed either.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace zt::shell::net {

struct public_key {
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 32> key{};
};

/// The key id as the comments show it: the 8 bytes as a little-endian number in 16 hex digits.
[[nodiscard]] auto key_id_text(const std::array<unsigned char, 8>& id) -> std::string;

/// Reads the Base64 key text.
[[nodiscard]] auto parse_public_key(std::string_view base64_text) -> result<public_key>;

/// Checks `signature` (the Base64 signature text) over `data`; answers the trusted comment.
[[nodiscard]] auto verify_signature(const public_key& key, std::string_view data, std::string_view signature)
    -> result<std::string>;

}  // namespace zt::shell::net
