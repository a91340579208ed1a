/*
 * Builds the file names of link pictures and recognises from such a name whether the picture is a
 * drawn card. Both directions share one suffix, so a change to it also decides which stored files
 * still count as cards.
 */
#include "LinkPreviewFile.h"

#include "ClipModel.h"

#include <QUuid>

namespace kovi::store {

namespace {
const QString kDrawnCardSuffix = QStringLiteral("-card.png");
}

QString linkPreviewFileName(const QString& uuid, const QString& extension, bool drawnCard)
{
    return drawnCard ? uuid + kDrawnCardSuffix : uuid + QStringLiteral("-link.") + extension;
}

bool isDrawnLinkCard(const Clip& clip) { return isDrawnLinkCard(clip.clipKind(), clip.fileName()); }

bool isDrawnLinkCard(ClipKind kind, const std::optional<QString>& name)
{
    if (kind != ClipKind::Link || !name || !name->endsWith(kDrawnCardSuffix))
        return false;
    // The card's name is a file UUID with the suffix, and nothing else.
    const QString uuid = name->left(name->size() - kDrawnCardSuffix.size());
    // The length is checked too because QUuid also reads the 38-character form in braces; the null
    // UUID is refused.
    return uuid.size() == 36 && !QUuid::fromString(uuid).isNull();
}

} // namespace kovi::store
