/*
 * Decodes the updater's public key and checks release signatures with libsodium. Both texts are
 * unwrapped the same way: the outer Base64 is decoded, split into lines, and the binary line is
 * decoded again and cut at fixed offsets. Verification takes the parsed key and makes two Ed25519
 * checks, first over the data and then over the first signature joined with the trusted comment.
 * The comment is returned only when both hold.
 */
#include "shell/services/net/signature.hpp"

#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <sodium.h>

#include "common/ascii.hpp"
#include "shell/services/net/transfer.hpp"

namespace zt::shell::net {
namespace {

// The views point into `text`, which must outlive them. A final line break adds no empty line, and
// a missing one loses nothing: "a\r\nb\n" and "a\nb" both give "a" and "b".
auto lines_of(std::string_view text) -> std::vector<std::string_view> {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        auto nl = text.find('\n');
        auto line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

auto bad_signature(std::string_view why) -> tl::unexpected<zt::error> {
    return fail(fmt::format("the update signature is malformed: {}", why), error_kind::parse);
}

}  // namespace

// Byte 7 is shifted in first and ends up most significant: the bytes 01 02 03 04 05 06 07 08 read
// 0807060504030201.
auto key_id_text(const std::array<unsigned char, 8>& id) -> std::string {
    uint64_t n = 0;
    for (int i = 7; i >= 0; --i) n = (n << 8) | id[size_t(i)];
    return fmt::format("{:016X}", n);
}

auto parse_public_key(std::string_view base64_text) -> result<public_key> {
    auto text = base64_decode(ascii::trim(base64_text, ascii::white_space));
    if (!text) return fail("the update public key is not Base64", error_kind::parse);
    auto lines = lines_of(*text);
    if (lines.size() < 2 || !lines[0].starts_with("untrusted comment:"))
        return fail("the update public key has no comment line", error_kind::parse);
    auto raw = base64_decode(ascii::trim(lines[1], ascii::white_space));
    // 42 bytes are 2 for "Ed", 8 for the key id and 32 for the key, hence the offsets 2 and 10
    // below. The size check must come before the copies, which read that far unconditionally.
    if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0)
        return fail("the update public key is not an Ed25519 key", error_kind::parse);
    public_key k;
    std::memcpy(k.key_id.data(), raw->data() + 2, 8);
    std::memcpy(k.key.data(), raw->data() + 10, 32);
    return k;
}

auto verify_signature(const public_key& key, std::string_view data, std::string_view signature) -> result<std::string> {
    if (sodium_init() < 0) return fail("the signature library cannot start", error_kind::internal);
    auto text = base64_decode(ascii::trim(signature, ascii::white_space));
    if (!text) return bad_signature("not Base64");
    auto lines = lines_of(*text);
    if (lines.size() < 4) return bad_signature("expected four lines");
    if (!lines[0].starts_with("untrusted comment:")) return bad_signature("no comment line");
    auto raw = base64_decode(ascii::trim(lines[1], ascii::white_space));
    // 2 + 8 + 64 bytes; the Ed25519 signature starts at offset 10.
    if (!raw || raw->size() != 74) return bad_signature("the signature line has the wrong size");
    if (raw->compare(0, 2, "Ed") != 0) return bad_signature("not an Ed25519 signature");
    std::array<unsigned char, 8> id{};
    std::memcpy(id.data(), raw->data() + 2, 8);
    // Comparing ids first gives an error that names both keys, where the check below could only
    // report a mismatch.
    if (id != key.key_id)
        return fail(fmt::format("the update is signed with another key ({}) than the trusted one ({})", key_id_text(id),
                                key_id_text(key.key_id)),
                    error_kind::denied);
    const auto* sig = reinterpret_cast<const unsigned char*>(raw->data() + 10);
    if (crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(data.data()), data.size(), key.key.data()) != 0)
        return fail("the update signature does not match its content", error_kind::denied);

    constexpr std::string_view prefix = "trusted comment: ";
    if (!lines[2].starts_with(prefix)) return bad_signature("no trusted comment");
    std::string comment(lines[2].substr(prefix.size()));
    auto global = base64_decode(ascii::trim(lines[3], ascii::white_space));
    if (!global || global->size() != 64) return bad_signature("the comment signature has the wrong size");
    // The signed message is the 64 raw signature bytes followed by the comment without its prefix,
    // so a comment of 10 characters makes 74 bytes. This ties the comment to this one signature:
    // moved to another release's signature, it no longer verifies.
    std::string signed_comment(raw->data() + 10, 64);
    signed_comment += comment;
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                    reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(),
                                    key.key.data()) != 0)
        return fail("the trusted comment of the update signature does not match", error_kind::denied);
    return comment;
}

}  // namespace zt::shell::net
