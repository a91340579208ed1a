/*
 * Judges sync names and paths by their text alone, without looking at the target. One prefix both
 * builds the names for writes in progress and recognises them later, so they stay out of listings
 * yet can still be found for clean-up. A path passes only if each of its components does.
 */
#include "SyncNames.h"

#include "platform/SafePath.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>

namespace kovi::platform {

namespace {

const QString kTemporaryPrefix = QStringLiteral(".kovi-tmp-");

} // namespace

bool isTransientSyncName(const QString& name)
{
    if (name.startsWith(kTemporaryPrefix))
        return true;
    if (name.startsWith(QLatin1String(".syncthing.")) && name.endsWith(QLatin1String(".tmp")))
        return true;
    if (name.contains(QLatin1String(".sync-conflict-")))
        return true;
    if (name.startsWith(QLatin1String(".~lock")))
        return true;
    if (name.endsWith(QLatin1String(".part")))
        return true;
    // "file (conflicted copy 2024-01-01 …).ext", "file (Alice's conflicted copy …)".
    static const QRegularExpression conflicted(QStringLiteral("\\([^)]*conflicted copy[^)]*\\)"),
                                               QRegularExpression::CaseInsensitiveOption);
    return conflicted.match(name).hasMatch();
}

QString temporarySyncName(const QString& name)
{
    const quint64 random = QRandomGenerator::system()->generate64();
    // The largest 64-bit number takes 13 characters in base 36, so prefix, random part and dash
    // add at most 24 characters to the name.
    return kTemporaryPrefix + QString::number(random, 36) + QLatin1Char('-') + name;
}

bool isOwnTemporarySyncName(const QString& name) { return name.startsWith(kTemporaryPrefix); }

bool isPlainSyncPath(const QString& path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\')))
        return false;
    // Empty parts are kept, so "a//b" and "a/" both put an empty component to the check.
    const QStringList parts = path.split(QLatin1Char('/'));
    for (const QString& part : parts)
        if (!isSafeFileName(part))
            return false;
    return true;
}

} // namespace kovi::platform
