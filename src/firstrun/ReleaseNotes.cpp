#include "ReleaseNotes.h"

#include "platform/Defaults.h"

#include <algorithm>

#ifndef KOVI_VERSION
#define KOVI_VERSION ""
#endif

namespace kovi::firstrun {

namespace {
// One part of a version: an optional sign and ASCII digits only.
qint64 versionPart(const QString& text)
{
    qsizetype i = 0;
    if (text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-')))
        i = 1;
    if (i == text.size())
        return 0;
    for (qsizetype k = i; k < text.size(); ++k)
        if (text[k] < QLatin1Char('0') || text[k] > QLatin1Char('9'))
            return 0;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? value : 0;
}

QList<qint64> versionParts(const QString& version)
{
    QList<qint64> parts;
    for (const QString& part : version.split(QLatin1Char('.'), Qt::SkipEmptyParts))
        parts.append(versionPart(part));
    return parts;
}

ReleasePlatforms both() { return {ReleasePlatforms::mac | ReleasePlatforms::iPhone}; }
} // namespace

ReleaseNote ReleaseNote::filteredForPlatform(ReleasePlatforms platforms) const
{
    ReleaseNote copy = *this;
    copy.items.clear();
    for (const ReleaseNoteItem& item : items)
        if (item.platforms.contains(platforms))
            copy.items.append(item);
    return copy;
}

QString currentVersion()
{
    const QString version = QStringLiteral(KOVI_VERSION);
    return version.isEmpty() ? QStringLiteral("0") : version;
}

int compareVersions(const QString& a, const QString& b)
{
    const QList<qint64> pa = versionParts(a);
    const QList<qint64> pb = versionParts(b);
    for (qsizetype i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        const qint64 x = pa.value(i, 0);
        const qint64 y = pb.value(i, 0);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

const QList<ReleaseNote>& releaseNotesCatalogue()
{
    static const QList<ReleaseNote> catalogue{
        {QStringLiteral("1.0"),
         QStringLiteral("August 2026"),
         QStringLiteral("The first release. Everything Kovi does, in one list."),
         {},
         {
             {QStringLiteral("sparkles"), QStringLiteral("Your library tags itself"),
              QStringLiteral("Every image is read, described and tagged by AI running on this device. None of it is "
                             "uploaded to us."),
              both(), ReleaseAction::tab(QStringLiteral("ai"))},
             {QStringLiteral("magnifyingglass"), QStringLiteral("Search by meaning"),
              QStringLiteral("Ask for a warm kitchen or a blue poster and Kovi finds it, even when those words appear "
                             "nowhere in the file."),
              both(), std::nullopt},
             {QStringLiteral("square.and.arrow.down"), QStringLiteral("Save from anywhere"),
              QStringLiteral("Right click in your browser, share from any app, paste with Command V, or grab the "
                             "screen from the menu bar."),
              {ReleasePlatforms::mac}, ReleaseAction::tab(QStringLiteral("capture"))},
             {QStringLiteral("square.and.arrow.up"), QStringLiteral("Save from the share sheet"),
              QStringLiteral("Send images, links and notes to Kovi from any app on your iPhone."),
              {ReleasePlatforms::iPhone}, std::nullopt},
             {QStringLiteral("icloud"), QStringLiteral("Your library, your iCloud"),
              QStringLiteral("Sync runs through your own iCloud account, so your files stay yours and never touch our "
                             "servers."),
              both(), std::nullopt},
             {QStringLiteral("brain"), QStringLiteral("Connect it to your AI apps"),
              QStringLiteral("Claude and other MCP clients can search your library and save into it."),
              {ReleasePlatforms::mac}, ReleaseAction::tab(QStringLiteral("ai"))},
         }},
    };
    return catalogue;
}

QList<ReleaseNote> releaseNotesUpTo(const QList<ReleaseNote>& notes, const QString& version,
                                    ReleasePlatforms platforms)
{
    QList<ReleaseNote> kept;
    for (const ReleaseNote& note : notes) {
        ReleaseNote filtered = note.filteredForPlatform(platforms);
        if (!filtered.items.isEmpty() && compareVersions(filtered.version, version) != 1)
            kept.append(std::move(filtered));
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const ReleaseNote& a, const ReleaseNote& b) { return compareVersions(a.version, b.version) == 1; });
    return kept;
}

QList<ReleaseNote> pendingReleaseNotes(const Defaults& defaults, const QString& version,
                                       const QList<ReleaseNote>& catalogue)
{
    if (!defaults.boolValue(kHasOnboardedKey, false))
        return {};
    const bool seenAny = defaults.contains(kWhatsNewLastSeenVersionKey);
    const QString lastSeen = defaults.stringValue(kWhatsNewLastSeenVersionKey);
    QList<ReleaseNote> pending;
    for (const ReleaseNote& note : releaseNotesUpTo(catalogue, version, {ReleasePlatforms::mac})) {
        const bool unseen = seenAny ? compareVersions(note.version, lastSeen) == 1
                                    : compareVersions(note.version, version) == 0;
        if (unseen)
            pending.append(note);
    }
    return pending;
}

} // namespace kovi::firstrun
