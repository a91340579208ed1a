#pragma once
// A thread-safe memory cache of decoded images, bounded by entry count and
// total cost (0 means no limit). When a limit is exceeded the least recently
// used entries are dropped. removeAll() serves memory pressure.
#include <QImage>
#include <QString>
#include <list>
#include <mutex>
#include <unordered_map>

namespace kovi::media {

class ImageCache {
public:
    ImageCache(int countLimit = 0, qint64 totalCostLimit = 0);

    QImage object(const QString& key);    // null when absent; marks the entry as used
    void setObject(const QString& key, const QImage& image, qint64 cost);
    void removeObject(const QString& key);
    void removeAll();

    int count() const;
    qint64 totalCost() const;
    int countLimit() const { return m_countLimit; }
    qint64 totalCostLimit() const { return m_costLimit; }
    bool contains(const QString& key) const;

private:
    struct Entry {
        QString key;
        QImage image;
        qint64 cost;
    };
    void trimLocked();

    const int m_countLimit;
    const qint64 m_costLimit;
    mutable std::mutex m_mutex;
    std::list<Entry> m_lru; // most recently used first
    std::unordered_map<QString, std::list<Entry>::iterator> m_index;
    qint64 m_cost = 0;
};

} // namespace kovi::media
