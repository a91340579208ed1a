#pragma once
// libcurl handles kept between downloads, so that each keeps its connection
// to the pinned proxy open for the next request instead of dialling the
// proxy again. A handle is used by one thread at a time: take() hands it
// out (reset to default options), give() takes it back.
#include <curl/curl.h>

#include <mutex>
#include <vector>

namespace kovi::web {

class CurlHandlePool {
public:
    explicit CurlHandlePool(int maxIdle = 4) : m_maxIdle(maxIdle) {}
    ~CurlHandlePool();
    CurlHandlePool(const CurlHandlePool&) = delete;
    CurlHandlePool& operator=(const CurlHandlePool&) = delete;

    // A handle with default options (and its open connections); null when
    // libcurl cannot make one.
    CURL* take();
    // Keeps the handle for the next take(), or ends it when enough are kept.
    void give(CURL* handle);

private:
    const int m_maxIdle;
    std::mutex m_mutex;
    std::vector<CURL*> m_idle;
};

} // namespace kovi::web
