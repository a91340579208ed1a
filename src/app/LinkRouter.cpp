#include "LinkRouter.h"

#include "roles/LibraryStoreRole.h"
#include "integration/OpenRequest.h"

#include <QRegularExpression>

namespace kovi::app {

LinkRouter::LinkRouter(LibraryStoreRole& store, integration::OpenRequest& openRequest,
                       std::function<void()> bringMainWindowToFront)
    : m_store(store), m_openRequest(openRequest), m_front(std::move(bringMainWindowToFront))
{
}

QString LinkRouter::rawHost(const QString& url)
{
    // scheme "://" [userinfo "@"] host [":" port] ...; QUrl would lower-case
    // the host, and the routes compare it exactly.
    static const QRegularExpression re(
        QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://(?:[^@/?#]*@)?(\\[[^\\]/?#]*\\]|[^:/?#]*)"));
    const auto m = re.match(url);
    return m.hasMatch() ? m.captured(1) : QString();
}

LinkRouter::Route LinkRouter::handleOpenURL(const QString& url)
{
    const QString host = rawHost(url);
    if (host == QLatin1String("open")) {
        m_front();
        return Route::front;
    }
    if (host == QLatin1String("clip")) {
        const auto id = m_store.clipIDFromReference(url);
        if (!id)
            return Route::ignored;
        m_openRequest.openClip(*id);
        m_front();
        return Route::clip;
    }
    if (host == QLatin1String("collection")) {
        const auto objectID = m_store.collectionFromReference(url);
        if (!objectID)
            return Route::ignored;
        m_openRequest.openCollection(*objectID);
        m_front();
        return Route::collection;
    }
    return Route::ignored;
}

} // namespace kovi::app
