#include "config/window_icon.hpp"

namespace zt::config {
namespace {

// Drawn at compile time so the pixels live in the program's read-only data.
constexpr auto draw() -> window_icon {
    window_icon px{};
    constexpr int n = window_icon_size;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const int dx = 2 * x + 1 - n, dy = 2 * y + 1 - n;  // doubled offsets from the centre
            const int d2 = dx * dx + dy * dy;
            auto* p = &px[static_cast<size_t>((y * n + x) * 4)];
            if (d2 > (n - 2) * (n - 2)) continue;  // outside the disc: transparent
            const bool branch = (dy == 1 || dy == -1) && dx > -18 && dx < 18;
            const bool diag = (dx == dy || dx == -dy || dx == dy + 2 || dx == -dy + 2) && dx > 0 && dx < 20;
            const bool node = d2 < 36;
            if (branch || diag || node) {
                p[0] = 0xf2, p[1] = 0xfb, p[2] = 0xf8;
            } else {
                p[0] = 0x14, p[1] = 0x8f, p[2] = 0x83;
            }
            p[3] = 0xff;
        }
    return px;
}

constexpr window_icon icon_pixels = draw();

}  // namespace

auto compiled_window_icon() -> const window_icon& { return icon_pixels; }

}  // namespace zt::config
