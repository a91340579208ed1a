/*
 * Pairs a recency list with a hash map of list iterators, so lookup, replacement and eviction need
 * no scan. The list, the map and the summed cost must change together, under one mutex. Storing an
 * entry puts it at the front, then trims from the back while a limit is exceeded.
 */
#include "ImageCache.h"

namespace kovi::media {

ImageCache::ImageCache(int countLimit, qint64 totalCostLimit) : m_countLimit(countLimit), m_costLimit(totalCostLimit) {}

QImage ImageCache::object(const QString& key)
{
    std::lock_guard lock(m_mutex);
    auto it = m_index.find(key);
    if (it == m_index.end())
        return {};
    // splice moves the node without invalidating iterators, so the one held in the map stays
    // right.
    m_lru.splice(m_lru.begin(), m_lru, it->second);
    return it->second->image;
}

void ImageCache::setObject(const QString& key, const QImage& image, qint64 cost)
{
    std::lock_guard lock(m_mutex);
    if (auto it = m_index.find(key); it != m_index.end()) {
        m_cost -= it->second->cost;
        m_lru.erase(it->second);
        m_index.erase(it);
    }
    m_lru.push_front(Entry{key, image, cost});
    m_index.emplace(key, m_lru.begin());
    m_cost += cost;
    trimLocked();
}

void ImageCache::trimLocked()
{
    // With a cost limit of 100, adding 50 to an old 60 makes 110, so the old entry goes. An entry
    // that alone exceeds the limit is dropped too.
    while (!m_lru.empty()
           && ((m_countLimit > 0 && int(m_lru.size()) > m_countLimit) || (m_costLimit > 0 && m_cost > m_costLimit))) {
        const Entry& last = m_lru.back();
        m_cost -= last.cost;
        // Must precede pop_back, which destroys the key that last refers to.
        m_index.erase(last.key);
        m_lru.pop_back();
    }
}

void ImageCache::removeObject(const QString& key)
{
    std::lock_guard lock(m_mutex);
    if (auto it = m_index.find(key); it != m_index.end()) {
        m_cost -= it->second->cost;
        m_lru.erase(it->second);
        m_index.erase(it);
    }
}

void ImageCache::removeAll()
{
    std::lock_guard lock(m_mutex);
    m_lru.clear();
    m_index.clear();
    m_cost = 0;
}

int ImageCache::count() const
{
    std::lock_guard lock(m_mutex);
    return int(m_lru.size());
}

qint64 ImageCache::totalCost() const
{
    std::lock_guard lock(m_mutex);
    return m_cost;
}

bool ImageCache::contains(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    return m_index.count(key) > 0;
}

} // namespace kovi::media
