// Any text as a URL: parsing never fails unsafely, and what it accepts parses again the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "doc_convert/detail/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using zt::doc_convert::detail::parse_url;
    const auto parsed = parse_url(std::string_view(reinterpret_cast<const char*>(data), size));
    if (parsed && !parsed->request_url.empty()) {
        const auto again = parse_url(parsed->request_url);
        if (!again || again->request_url != parsed->request_url) std::abort();
    }
    return 0;
}
