// Benchmarks of the link-preview code:
//  1. page-metadata parsing of 200 generated pages of 50-500 KB (pages per
//     second), and of hostile pages up to 5 MB, to show the cost stays linear;
//  2. fetching one page through the pinned-host proxy against a direct libcurl
//     fetch of the same page from the same loopback server, in one run.
// Every connection stays on 127.0.0.1.
// Usage: kovi_web_bench [--fetch-only]   (--fetch-only: the fetch comparison
// alone, KOVI_BENCH_ROUNDS times, 300 by default, of a KOVI_BENCH_KB page,
// 512 KB by default)
#include "LoopbackHttpServer.h"
#include "web/BoundedDownload.h"
#include "web/HostResolver.h"
#include "web/ImageCheck.h"
#include "web/PageMetadata.h"
#include "web/PinnedHostProxy.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <curl/curl.h>
#include <vector>

using namespace kovi;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// An ordinary page: head with unrelated meta tags, a body of nested elements
// with attributes, scripts and text; the Open Graph tags come last, so the
// scan has to cross the whole page.
QByteArray ordinaryPage(qsizetype targetBytes, QRandomGenerator& rng)
{
    QByteArray page = "<!doctype html><html><head><meta charset=\"utf-8\">"
                      "<meta name=\"viewport\" content=\"width=device-width\">"
                      "<link rel=\"stylesheet\" href=\"/s.css\"><title>Generated page</title></head><body>";
    int n = 0;
    while (page.size() < targetBytes) {
        const int kind = int(rng.bounded(5));
        const QByteArray id = QByteArray::number(n++);
        switch (kind) {
        case 0:
            page += "<div class=\"card c" + id + "\" data-x='" + id + "'><p>Lorem ipsum dolor sit amet, " + id
                    + " consectetur adipiscing elit &amp; more.</p></div>";
            break;
        case 1:
            page += "<a href=\"/p/" + id + "?a=1&amp;b=2\" title=\"Item " + id + "\">Item</a>";
            break;
        case 2:
            page += "<script>var x" + id + " = '<meta property=\"x\">' + 1 < 2;</script>";
            break;
        case 3:
            page += "<meta name=\"k" + id + "\" content=\"value " + id + "\"><img src=\"/i/" + id + ".png\" alt=\"\">";
            break;
        default:
            page += "<!-- comment " + id + " --><span>text " + id + "</span>";
            break;
        }
    }
    page += "<meta property=\"og:title\" content=\"Don't stop\"><meta property=\"og:image\" content=\"/img.png\">"
            "<meta property=\"og:description\" content=\"A description\"></body></html>";
    return page;
}

// A page built to make backtracking scanners blow up: thousands of tags
// that almost match and never close.
QByteArray hostilePage(qsizetype targetBytes)
{
    QByteArray page = "<html><title>";
    const QByteArray pieces[] = {"<meta property=\"og:title\" content=\"", "<meta content=\"x\" property=\"og:",
                                 "<link rel=\"icon\" href=\"", "<title ", "<meta name='twitter:title' content='a",
                                 "<p><meta property=og:image content=x "};
    int i = 0;
    while (page.size() < targetBytes)
        page += pieces[i++ % 6] + QByteArray(40, 'a') + ' ';
    return page;
}

void parseBenchmark()
{
    QRandomGenerator rng(42);
    std::vector<QByteArray> pages;
    qint64 total = 0;
    for (int i = 0; i < 200; ++i) {
        pages.push_back(ordinaryPage(50 * 1024 + qsizetype(rng.bounded(450 * 1024)), rng));
        total += pages.back().size();
    }
    int found = 0;
    const auto start = Clock::now();
    for (const QByteArray& page : pages)
        found += web::LinkPreview::parseMetadata(page).title.has_value();
    const double seconds = secondsSince(start);
    std::printf("parse: %d pages, %.1f MB in %.3f s: %.0f pages/s, %.0f MB/s (titles found: %d)\n", int(pages.size()),
                double(total) / 1e6, seconds, double(pages.size()) / seconds, double(total) / 1e6 / seconds, found);

    for (const qsizetype size : {qsizetype(500) * 1024, qsizetype(1) << 20, qsizetype(5) << 20}) {
        const QByteArray page = hostilePage(size);
        const auto t0 = Clock::now();
        const auto m = web::LinkPreview::parseMetadata(page);
        const double s = secondsSince(t0);
        std::printf("parse hostile page: %.2f MB in %.4f s (%.0f MB/s)%s\n", double(page.size()) / 1e6, s,
                    double(page.size()) / 1e6 / s, m.title ? "" : "");
    }
}

size_t collect(char* data, size_t size, size_t count, void* user)
{
    static_cast<QByteArray*>(user)->append(data, qsizetype(size * count));
    return size * count;
}

bool directFetch(quint16 port, qsizetype expected)
{
    QByteArray body;
    CURL* curl = curl_easy_init();
    const QByteArray url = "http://127.0.0.1:" + QByteArray::number(port) + "/page";
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 12000L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return code == CURLE_OK && body.size() == expected;
}

void fetchBenchmark(qsizetype pageBytes, int rounds)
{
    test::LoopbackHttpServer server;
    QRandomGenerator rng(7);
    const QByteArray page = ordinaryPage(pageBytes, rng);
    server.on("/page", test::HttpAnswer{200, {{"Content-Type", "text/html"}}, page});

    web::StaticResolver resolver;
    resolver.add("bench.test", {QHostAddress("93.184.216.34")});
    resolver.route(QHostAddress("93.184.216.34"), 80, server.port());
    web::PinnedHostProxy proxy(resolver);
    const web::FetchEnvironment env{&resolver, &proxy, [](const QByteArray& b) { return web::isAcceptableNetworkImage(b); }};
    const web::FetchRequest request{QUrl("http://bench.test/page"), "bench", 12'000};

    // Warm both paths once, then alternate so that both see the same machine state.
    directFetch(server.port(), page.size());
    (void)web::fetchBounded(request, 5'242'880, env);
    std::vector<double> direct, proxied;
    int failures = 0;
    for (int i = 0; i < rounds; ++i) {
        auto t0 = Clock::now();
        failures += !directFetch(server.port(), page.size());
        direct.push_back(secondsSince(t0));
        t0 = Clock::now();
        auto r = web::fetchBounded(request, 5'242'880, env);
        failures += !(r.ok() && r.value().size() == page.size());
        proxied.push_back(secondsSince(t0));
    }
    // Medians: other work on the machine shows up as outliers, not as a shift.
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double d = median(direct), p = median(proxied);
    std::printf("fetch %5lld KB x %d: median direct %.3f ms, through proxy %.3f ms, ratio %.2f%s\n",
                static_cast<long long>(page.size() / 1024), rounds, d * 1000, p * 1000, p / d,
                failures ? " (FAILURES)" : "");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    if (argc > 1 && qstrcmp(argv[1], "--fetch-only") == 0) {
        const int kb = qEnvironmentVariableIntValue("KOVI_BENCH_KB");
        fetchBenchmark(qsizetype(kb > 0 ? kb : 512) * 1024, qEnvironmentVariableIntValue("KOVI_BENCH_ROUNDS") > 0
                                        ? qEnvironmentVariableIntValue("KOVI_BENCH_ROUNDS")
                                        : 300);
        return 0;
    }
    parseBenchmark();
    fetchBenchmark(64 * 1024, 300);
    fetchBenchmark(512 * 1024, 300);
    fetchBenchmark(4 * 1024 * 1024, 100);
    return 0;
}
