#pragma once
// Finding the items and objects a QML view made, and plain pictures for views
// whose image store is not part of a test.
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QQuickImageProvider>
#include <QQuickItem>
#include <QSet>
#include <QString>

namespace kovi::test {

// The first item of this QML type in the visual tree, shown or not, or null.
inline QQuickItem* findType(QQuickItem* item, const char* typePrefix)
{
    if (QByteArray(item->metaObject()->className()).startsWith(typePrefix))
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findType(child, typePrefix))
            return found;
    return nullptr;
}

// Every item of this QML type in the visual tree, shown or not, parents first.
inline QList<QQuickItem*> findAll(QQuickItem* item, const char* typePrefix)
{
    QList<QQuickItem*> found;
    if (QByteArray(item->metaObject()->className()).startsWith(typePrefix))
        found << item;
    for (QQuickItem* child : item->childItems())
        found += findAll(child, typePrefix);
    return found;
}

// The item of that object name in the visual tree, or null.
inline QQuickItem* findItem(QQuickItem* item, const QString& name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findItem(child, name))
            return found;
    return nullptr;
}

// The first object of this QML type under root, through both its object
// children and its visual children (a popup is an object child only), or null.
inline QObject* findObject(QObject* root, const char* typePrefix)
{
    QList<QObject*> pending{root};
    QSet<QObject*> seen;
    while (!pending.isEmpty()) {
        QObject* object = pending.takeFirst();
        if (seen.contains(object))
            continue;
        seen.insert(object);
        if (QByteArray(object->metaObject()->className()).startsWith(typePrefix))
            return object;
        pending += object->children();
        if (auto* item = qobject_cast<QQuickItem*>(object))
            for (QQuickItem* child : item->childItems())
                pending.append(child);
    }
    return nullptr;
}

// Every picture plain grey.
class GreyPictures final : public QQuickImageProvider {
public:
    GreyPictures() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString&, QSize* size, const QSize&) override
    {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::gray);
        *size = image.size();
        return image;
    }
};

} // namespace kovi::test
