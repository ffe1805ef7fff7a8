// Any bytes as a page: the HTML converter answers Markdown or an error, and the sparse test
// runs on whatever came back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "doc_convert/detail/html_to_md.hpp"
#include "doc_convert/doc_convert.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto md = zt::doc_convert::detail::html_to_markdown(bytes)) {
        (void)zt::doc_convert::is_sparse_page(bytes, *md);
    }
    return 0;
}
