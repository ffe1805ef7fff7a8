/*
 * Fills a buffer from getrandom, repeating after short reads and interrupted calls, writes each
 * byte as two digits (0xA7 gives "a7") and wipes the raw bytes on both ways out.
 */
#include "common/random_token.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace zt {

auto random_hex_token(std::size_t bytes) -> std::optional<std::string> {
    std::vector<unsigned char> raw(bytes);
    std::size_t got = 0;
    while (got < raw.size()) {
        const ssize_t n = ::getrandom(raw.data() + got, raw.size() - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // explicit_bzero is used because a plain memset before the buffer is freed may be
            // optimised away.
            explicit_bzero(raw.data(), raw.size());
            return std::nullopt;
        }
        got += static_cast<std::size_t>(n);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes * 2);
    for (unsigned char c : raw) {
        out += digits[c >> 4];
        out += digits[c & 0x0f];
    }
    explicit_bzero(raw.data(), raw.size());
    return out;
}

}  // namespace zt
