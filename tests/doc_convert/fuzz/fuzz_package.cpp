// Any bytes as an Office package, with small part limits so inflation stays cheap.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "doc_convert/converter.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zt::doc_convert::convert_settings settings;
    settings.package.part_limit = 4u << 20;
    settings.package.total_limit = 16u << 20;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)zt::doc_convert::convert_bytes(bytes, "docx", settings);
    return 0;
}
