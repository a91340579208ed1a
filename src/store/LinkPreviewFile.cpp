#include "LinkPreviewFile.h"

namespace kovi::store {

namespace {
const QString kDrawnCardSuffix = QStringLiteral("-card.png");
}

QString linkPreviewFileName(const QString& uuid, const QString& extension, bool drawnCard)
{
    return drawnCard ? uuid + kDrawnCardSuffix : uuid + QStringLiteral("-link.") + extension;
}

bool isDrawnLinkCard(const std::optional<QString>& fileName)
{
    return fileName && fileName->endsWith(kDrawnCardSuffix, Qt::CaseInsensitive);
}

} // namespace kovi::store
