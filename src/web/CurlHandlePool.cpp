/*
 * Keeps idle libcurl handles as a stack behind a mutex, handing out the latest returned first; the
 * destructor ends only idle ones, so a taken handle must come back through give().
 */
#include "CurlHandlePool.h"

namespace kovi::web {

CurlHandlePool::~CurlHandlePool()
{
    for (CURL* handle : m_idle)
        curl_easy_cleanup(handle);
}

CURL* CurlHandlePool::take()
{
    CURL* handle = nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (!m_idle.empty()) {
            handle = m_idle.back();
            m_idle.pop_back();
        }
    }
    if (!handle)
        return curl_easy_init();
    // Options of the last download go; its connections stay.
    curl_easy_reset(handle);
    return handle;
}

void CurlHandlePool::give(CURL* handle)
{
    if (!handle)
        return;
    {
        std::lock_guard lock(m_mutex);
        if (int(m_idle.size()) < m_maxIdle) {
            m_idle.push_back(handle);
            return;
        }
    }
    // Reached without the lock, so closing connections does not hold up other threads.
    curl_easy_cleanup(handle);
}

} // namespace kovi::web
