/*
 * Brotli in both directions for the compiled-in table: asset_bytes runs one entry through a fresh
 * decoder on each call, and brotli_compress makes such a stream in a single call.
 */
#include "shell/embedded_assets.hpp"

#include <brotli/decode.h>
#include <brotli/encode.h>

namespace zt::shell {

auto asset_bytes(const config::embedded_assets& assets, std::string_view key) -> std::optional<std::string> {
    auto it = assets.files.find(std::string(key));
    if (it == assets.files.end()) return std::nullopt;
    const std::string_view in = it->second.bytes();

    BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!st) return std::nullopt;
    std::string out;
    size_t avail_in = in.size();
    auto* next_in = reinterpret_cast<const uint8_t*>(in.data());
    char buf[16384];
    BrotliDecoderResult r;
    do {
        // The whole buffer is offered again each turn, so the bytes written are its size less what
        // is left: 40,000 bytes come out as 16384, 16384 and 7232.
        size_t avail_out = sizeof buf;
        auto* next_out = reinterpret_cast<uint8_t*>(buf);
        r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
        out.append(buf, sizeof buf - avail_out);
    } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    BrotliDecoderDestroyInstance(st);
    // A stream that ends early or carries trailing bytes is damaged.
    if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
    return out;
}

auto brotli_compress(std::string_view bytes) -> std::string {
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
    size_t size = out.size();
    // Going in, size is the room in out; coming back, it is the length written, to which the
    // resize cuts the string.
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                               reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data())))
        return {};
    out.resize(size);
    return out;
}

}  // namespace zt::shell
