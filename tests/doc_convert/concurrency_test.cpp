// Conversions share nothing: many at once give exactly what one alone gives.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "doc_convert/doc_convert.hpp"
#include "loopback_server.hpp"

namespace {

// Converts one Word file and one HTML file alone, then repeats both from eight threads, along with
// a page served on loopback, and compares every result with the expected one. The workers only
// read the reference results and count differences, and the main thread asserts once they are
// done.
TEST(Concurrency, ParallelConversionsMatchASingleOne) {
    zt::test::loopback_server server([](const zt::test::loopback_server::exchange& ex) {
        ex.send(zt::test::loopback_server::response(200, "OK", "<h1>Same</h1><p>page for everyone</p>"));
    });
    const std::string docx = std::string(ZT_TEST_DATA) + "/word_basics.docx";
    const std::string html = std::string(ZT_TEST_DATA) + "/article.html";
    const auto doc_alone = zt::doc_convert::convert_doc_to_markdown(docx);
    const auto html_alone = zt::doc_convert::convert_doc_to_markdown(html);
    ASSERT_TRUE(doc_alone && html_alone);

    constexpr int threads = 8;
    // One slot per thread, sized before the threads start, so the counters need neither a lock nor
    // atomics.
    std::vector<int> mismatches(threads, 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value, since the loop changes it while earlier threads still run.
        pool.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                const auto d = zt::doc_convert::convert_doc_to_markdown(docx);
                const auto h = zt::doc_convert::convert_doc_to_markdown(html);
                const auto page = zt::doc_convert::convert_url_to_markdown(server.url("/"));
                if (!d || *d != *doc_alone) ++mismatches[t];
                if (!h || *h != *html_alone) ++mismatches[t];
                if (!page || page->markdown != "# Same\n\npage for everyone\n" || page->sparse) ++mismatches[t];
            }
        });
    }
    // Joining comes before the counters are read.
    for (auto& t : pool) t.join();
    for (int t = 0; t < threads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
