// Any bytes as CSV, a notebook, JSON and plain text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "doc_convert/converter.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const zt::doc_convert::convert_settings settings;
    for (const char* format : {"csv", "ipynb", "json", "txt"}) (void)zt::doc_convert::convert_bytes(bytes, format, settings);
    return 0;
}
