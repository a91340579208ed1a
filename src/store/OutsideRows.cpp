/*
 * Checks and normalises rows of Clip attributes before they are stored; rows of other entities
 * pass through both functions untouched. The refusal only reads the row, while the folding changes
 * it in place.
 */
#include "OutsideRows.h"

#include "ClipModel.h"
#include "platform/SafePath.h"

namespace kovi::store {

const QStringList& clipFileAttributes()
{
    static const QStringList attributes{QStringLiteral("fileName"), QStringLiteral("videoFileName"),
                                        QStringLiteral("documentFileName")};
    return attributes;
}

std::optional<QString> outsideRowRefusal(const QString& entity, const QVariantMap& row)
{
    if (entity != QLatin1String("Clip"))
        return std::nullopt;
    for (const QString& attribute : clipFileAttributes()) {
        const QVariant value = row.value(attribute);
        // An absent or null attribute is fine, since a clip need not have each kind of file.
        if (value.isNull() || !value.isValid())
            continue;
        const QString name = value.toString();
        // The type is tested as well, so a number or byte array is not accepted because its text
        // happens to look like a name. An empty string is allowed.
        if (value.typeId() != QMetaType::QString || (!name.isEmpty() && !isMediaFileName(name)))
            return QStringLiteral("its %1 is not a name Kovi gives media files").arg(attribute);
    }
    return std::nullopt;
}

void foldOutsideRow(const QString& entity, QVariantMap& row)
{
    if (entity != QLatin1String("Clip"))
        return;
    for (const QString& attribute : {QStringLiteral("title"), QStringLiteral("aiTitle")}) {
        const auto it = row.find(attribute);
        // Rewrites only titles the row already holds as strings; a missing title is not added.
        if (it != row.end() && it->typeId() == QMetaType::QString)
            *it = singleLineTitle(it->toString());
    }
}

} // namespace kovi::store
