#pragma once
// The desktop search items' thumbnails as files the desktop can show: a
// private folder beside the index file, one JPEG per item named by a hash
// of its identifier (so no outside text ever forms a path). The index
// writer keeps the files in step with the index; the search providers hand
// their paths to the desktop.
#include <QByteArray>
#include <QString>

namespace kovi::integration {

class DesktopSearchThumbnailFiles {
public:
    // The folder kept beside the index file at databasePath.
    explicit DesktopSearchThumbnailFiles(const QString& databasePath);

    const QString& folder() const { return m_folder; }
    QString pathFor(const QString& identifier) const;

    // Replaces the item's file atomically; false when it could not be written.
    bool store(const QString& identifier, const QByteArray& jpeg) const;
    void remove(const QString& identifier) const;
    void removeAll() const;

private:
    bool ensureFolder() const;

    QString m_folder;
};

} // namespace kovi::integration
