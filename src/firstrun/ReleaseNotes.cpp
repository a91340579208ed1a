/*
 * Carries the built-in release notes and works out which of them to present. Version strings
 * become lists of numbers, and compareVersions() on those lists is the one ordering that
 * filtering, sorting and the unseen test share. pendingReleaseNotes() narrows the result of
 * releaseNotesUpTo() by what the settings say was seen. It only reads those settings, so asking
 * twice gives the same notes until the last-seen version is written elsewhere.
 */
#include "ReleaseNotes.h"

#include "ExtensionSetup.h"

#include "platform/Defaults.h"

#include <algorithm>

#ifndef KOVI_VERSION
// A value supplied by the build has to be a quoted literal, because QStringLiteral takes the macro
// directly.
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
    // A lone sign has no digits to read and counts as 0, as does empty text.
    if (i == text.size())
        return 0;
    // Checked by hand because toLongLong() also accepts surrounding spaces. One foreign character
    // voids the whole part: "3-beta" gives 0, not 3, so "1.3-beta" compares equal to "1.0".
    for (qsizetype k = i; k < text.size(); ++k)
        if (text[k] < QLatin1Char('0') || text[k] > QLatin1Char('9'))
            return 0;
    bool ok = false;
    // The sign is still in the text here, so "-2" gives -2. Digits beyond the 64-bit range clear
    // ok and end as 0.
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? value : 0;
}

QList<qint64> versionParts(const QString& version)
{
    QList<qint64> parts;
    // Dropping empty parts shifts the later ones left: "1..2" becomes 1, 2 and equals "1.2".
    for (const QString& part : version.split(QLatin1Char('.'), Qt::SkipEmptyParts))
        parts.append(versionPart(part));
    return parts;
}

// This build is the desktop application; its notes are filed as such.
ReleasePlatforms desktop() { return {ReleasePlatforms::mac}; }
} // namespace

ReleaseNote ReleaseNote::filteredForPlatform(ReleasePlatforms platforms) const
{
    // Copies the whole note first so that version, date, headline and image survive; only the
    // items are rebuilt, in their old order.
    ReleaseNote copy = *this;
    copy.items.clear();
    // An item must cover all the requested bits. For mac (1), an item with value 3 stays because 3
    // & 1 is 1, while one with value 2 goes because 2 & 1 is 0.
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
    // Runs to the longer list, and the first difference decides. "1.10" against "1.9" gives 1
    // because 10 > 9 as numbers, though as text it would sort lower; "1.2" against "1.2.0" gives
    // 0.
    for (qsizetype i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        // value() with a default is what allows an index past the shorter list; at() would assert
        // there.
        const qint64 x = pa.value(i, 0);
        const qint64 y = pb.value(i, 0);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// The store address is therefore looked up once, and a later change to it would not alter the
// text. The entries are filled by position and must follow the member order of ReleaseNote and
// ReleaseNoteItem.
const QList<ReleaseNote>& releaseNotesCatalogue()
{
    // The newest note carries the project version (CMakeLists.txt); a test
    // checks that the running version has its note.
    static const QList<ReleaseNote> catalogue{
        {QStringLiteral("0.1.0"),
         QStringLiteral("December 2026"),
         QStringLiteral("The first release for Linux. Everything Kovi does, in one list."),
         {},
         {
             {QStringLiteral("sparkles"), QStringLiteral("Your library tags itself"),
              QStringLiteral("Every image is read and tagged on this computer: its text, colours and subjects, and "
                             "titles and summaries from a language model once you choose one. Nothing is uploaded."),
              desktop(), ReleaseAction::tab(QStringLiteral("ai"))},
             {QStringLiteral("magnifyingglass"), QStringLiteral("Search by meaning"),
              QStringLiteral("Ask for a warm kitchen or a blue poster and Kovi finds it, even when those words appear "
                             "nowhere in the file. Your cards also show up in the desktop's search."),
              desktop(), std::nullopt},
             {QStringLiteral("square.and.arrow.down"), QStringLiteral("Save from anywhere"),
              // Pages come from the browser only through the extension, when this build offers it.
              QStringLiteral("Drop files on the window, paste with Ctrl+V, save the clipboard or capture the screen "
                             "from the Capture menu, your own shortcuts or the command line")
                  + (ExtensionSetup::configuredStoreURL().isValid()
                         ? QStringLiteral(", or send pages from your browser with Kovi's extension (Settings › Extension).")
                         : QStringLiteral(".")),
              desktop(), ReleaseAction::tab(QStringLiteral("capture"))},
             {QStringLiteral("arrow.triangle.2.circlepath.icloud"), QStringLiteral("Sync through your own storage"),
              QStringLiteral("Keep one library on several computers through a folder or a WebDAV server you choose "
                             "in Settings. Nothing goes to our servers."),
              desktop(), ReleaseAction::tab(QStringLiteral("data"))},
             {QStringLiteral("brain"), QStringLiteral("Connect it to your AI apps"),
              QStringLiteral("Claude and other MCP clients on this computer can search your library and save into "
                             "it."),
              desktop(), ReleaseAction::tab(QStringLiteral("ai"))},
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
        // Testing for "not 1" keeps the note of the given version itself as well as the older
        // ones.
        if (!filtered.items.isEmpty() && compareVersions(filtered.version, version) != 1)
            kept.append(std::move(filtered));
    }
    // Testing for exactly 1 puts newer notes first and gives false for equal versions, as a sort
    // comparison must.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const ReleaseNote& a, const ReleaseNote& b) { return compareVersions(a.version, b.version) == 1; });
    return kept;
}

QList<ReleaseNote> pendingReleaseNotes(const Defaults& defaults, const QString& version,
                                       const QList<ReleaseNote>& catalogue)
{
    if (!defaults.boolValue(SettingsKey::HasOnboarded))
        return {};
    // Presence is asked separately from the value because a missing key selects a different rule,
    // not merely an old version.
    const bool seenAny = defaults.contains(SettingsKey::WhatsNewLastSeenVersion);
    const QString lastSeen = defaults.stringValue(SettingsKey::WhatsNewLastSeenVersion);
    QList<ReleaseNote> pending;
    for (const ReleaseNote& note : releaseNotesUpTo(catalogue, version, {ReleasePlatforms::mac})) {
        // Running 0.3.0 with 0.1.0 last seen, the notes for 0.2.0 and 0.3.0 are pending; with
        // nothing recorded, only 0.3.0 is. After going back to a version older than the last-seen
        // one nothing is pending, since the list stops at the running version.
        const bool unseen = seenAny ? compareVersions(note.version, lastSeen) == 1
                                    : compareVersions(note.version, version) == 0;
        if (unseen)
            pending.append(note);
    }
    return pending;
}

} // namespace kovi::firstrun
