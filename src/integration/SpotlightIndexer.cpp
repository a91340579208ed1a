/*
 * Checks a clip identifier, keeps it as the one pending request and announces it by an event that
 * carries no identifier, so a receiver fetches it from here.
 */
#include "SpotlightIndexer.h"

#include "platform/Events.h"
#include "platform/Log.h"

#include <QRegularExpression>

namespace kovi::integration {

namespace {
std::optional<QString> g_pending;

// The canonical printed form of a permanent object ID of a clip.
bool isClipObjectURI(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^x-coredata://[^/?#\\s]+/Clip/p[0-9]+$"));
    return re.match(text).hasMatch();
}
} // namespace

void SpotlightIndexer::start()
{
    KOVI_LOG_DEBUG("spotlight") << "search index not available yet; nothing to start";
}

void SpotlightIndexer::openClip(const QString& identifier)
{
    if (!isClipObjectURI(identifier))
        return;
    // Stored before the signal, as a directly connected slot may read it at once; it replaces a
    // request not yet taken.
    g_pending = identifier;
    emit Events::shared().spotlightOpenClip();
}

std::optional<QString> SpotlightIndexer::pendingClipObjectID() { return g_pending; }

std::optional<QString> SpotlightIndexer::takePendingClipObjectID()
{
    auto v = g_pending;
    g_pending.reset();
    return v;
}

} // namespace kovi::integration
