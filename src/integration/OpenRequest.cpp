/*
 * Each open call fills a slot and then emits a signal that carries no value, so a listener has to
 * fetch the request through the matching take call, which empties the slot.
 */
#include "OpenRequest.h"

#include "platform/Events.h"

#include <QRegularExpression>

#include <utility>

namespace kovi::integration {

void OpenRequest::openClip(const QUuid& clipID)
{
    m_clip = clipID;
    m_collection.reset();
    // Both slots are set before the post so an observer sees the new request.
    emit m_events.openRequestChanged();
}

void OpenRequest::openCollection(const QString& collectionObjectID)
{
    m_collection = collectionObjectID;
    m_clip.reset();
    emit m_events.openRequestChanged();
}

std::optional<QUuid> OpenRequest::takePendingClipID() { return std::exchange(m_clip, std::nullopt); }

std::optional<QString> OpenRequest::takePendingCollectionID() { return std::exchange(m_collection, std::nullopt); }

void OpenRequest::openClipObject(const QString& objectURI)
{
    // The canonical printed form of a permanent object ID of a clip.
    static const QRegularExpression clipObjectURI(QStringLiteral("^x-coredata://[^/?#\\s]+/Clip/p[0-9]+$"));
    if (!clipObjectURI.match(objectURI).hasMatch())
        return;
    m_clipObject = objectURI;
    emit m_events.desktopSearchOpenClip();
}

std::optional<QString> OpenRequest::takePendingClipObjectURI() { return std::exchange(m_clipObject, std::nullopt); }

void OpenRequest::openSearch(const QString& text)
{
    // Clip and collection stay as they are, so a search can be pending beside either, all
    // announced by the same signal.
    m_search = text;
    emit m_events.openRequestChanged();
}

std::optional<QString> OpenRequest::takePendingSearchText() { return std::exchange(m_search, std::nullopt); }

void OpenRequest::openWhatsNew()
{
    // Requests repeated before a take merge into one.
    m_whatsNew = true;
    emit m_events.openWhatsNew();
}

} // namespace kovi::integration
