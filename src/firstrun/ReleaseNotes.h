#pragma once
// The release notes Kovi carries inside itself, one note per released
// version, and the rules around them: comparing versions, the notes up to a
// version for one platform, and the notes this person has not seen yet.
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>
#include <variant>

namespace kovi {
class Defaults;
}

namespace kovi::firstrun {

// The platforms an item speaks of; an item for both has the value 3.
struct ReleasePlatforms {
    int rawValue = 0;
    static constexpr int mac = 1;
    static constexpr int iPhone = 2;
    bool contains(const ReleasePlatforms& other) const { return (rawValue & other.rawValue) == other.rawValue; }
    bool operator==(const ReleasePlatforms&) const = default;
};

// What an item's "Try it" button does: select a settings tab (by its raw
// value) or open a web address.
struct ReleaseAction {
    enum class Kind { settingsTab, url };
    Kind kind = Kind::settingsTab;
    QString settingsTab;
    QUrl url;
    static ReleaseAction tab(const QString& rawValue) { return {Kind::settingsTab, rawValue, {}}; }
    static ReleaseAction link(const QUrl& address) { return {Kind::url, {}, address}; }
    bool operator==(const ReleaseAction& other) const
    {
        return kind == other.kind && (kind == Kind::settingsTab ? settingsTab == other.settingsTab : url == other.url);
    }
};

struct ReleaseNoteItem {
    QString symbol;
    QString title;
    QString detail;
    ReleasePlatforms platforms;
    std::optional<ReleaseAction> action;
    QString id() const { return symbol + title; }
};

struct ReleaseNote {
    QString version;
    QString date;
    QString headline;  // empty: none
    QString heroImage; // empty: none
    QList<ReleaseNoteItem> items;

    // A copy that keeps only the items for every platform of the set.
    ReleaseNote filteredForPlatform(ReleasePlatforms platforms) const;
};

// The running version: the project version this build was made from, "0"
// when it is unknown.
QString currentVersion();

// -1 when a is older than b, 0 when equal, 1 when newer. Parts are split at
// ".", empty parts dropped, each read as a signed decimal (anything else, or
// out of range, counts as 0); missing positions count as 0.
int compareVersions(const QString& a, const QString& b);

const QList<ReleaseNote>& releaseNotesCatalogue();

// The notes for the platform that are not newer than the version, newest
// first (equal versions keep their order); notes left without items drop out.
QList<ReleaseNote> releaseNotesUpTo(const QList<ReleaseNote>& notes, const QString& version,
                                    ReleasePlatforms platforms);

// The notes of this build not seen yet, newest first: nothing before
// onboarding has finished; with a last-seen version, the notes newer than
// it; without one, only the running version's own note.
QList<ReleaseNote> pendingReleaseNotes(const Defaults& defaults, const QString& version,
                                       const QList<ReleaseNote>& catalogue);

} // namespace kovi::firstrun
