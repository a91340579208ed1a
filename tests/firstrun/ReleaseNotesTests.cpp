#include "firstrun/ReleaseNotes.h"
#include "platform/Defaults.h"

#include <gtest/gtest.h>

using namespace kovi;
using namespace kovi::firstrun;

namespace {
QStringList versions(const QList<ReleaseNote>& notes)
{
    QStringList out;
    for (const auto& n : notes)
        out << n.version;
    return out;
}

QStringList titles(const ReleaseNote& note)
{
    QStringList out;
    for (const auto& i : note.items)
        out << i.title;
    return out;
}

ReleaseNote note(const QString& version, int platforms = ReleasePlatforms::mac)
{
    return {version, QStringLiteral("May"), {}, {}, {{QStringLiteral("sparkles"), version, {}, {platforms}, {}}}};
}
} // namespace

TEST(ReleaseNotes, CompareVersions)
{
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {"1.10", "1.9", 1},   {"1.9", "1.10", -1}, {"1", "1.0.0", 0},    {"1.0", "1", 0},
        {"1.-1", "1", -1},    {"", "0", 0},        {"1..2", "1.2", 0},   {"1.0b2", "1.0", 0},
        {"1.a2", "1.0", 0},   {"+2", "2", 0},      {"2.0.1", "2", 1},    {"99999999999999999999", "0", 0},
        {"1.2.3", "1.2.4", -1}, {"-", "0", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compareVersions(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.expected) << c.a << " vs " << c.b;
}

TEST(ReleaseNotes, ItemsForOnePlatformOnly)
{
    ReleaseNote mixed = note("1.0");
    mixed.items << ReleaseNoteItem{"globe", "Phone only", {}, {ReleasePlatforms::iPhone}, {}}
                << ReleaseNoteItem{"globe", "Everywhere", {}, {ReleasePlatforms::mac | ReleasePlatforms::iPhone}, {}};
    EXPECT_EQ(titles(mixed.filteredForPlatform({ReleasePlatforms::mac})), (QStringList{"1.0", "Everywhere"}));
    EXPECT_EQ(titles(mixed.filteredForPlatform({ReleasePlatforms::iPhone})), (QStringList{"Phone only", "Everywhere"}));
}

// The running version has its own note, so an update shows What's New, and
// the notes speak of this application: no other platform's services, keys
// or symbols.
TEST(ReleaseNotes, TheRunningVersionHasATruthfulNote)
{
    const auto notes = releaseNotesUpTo(releaseNotesCatalogue(), currentVersion(), {ReleasePlatforms::mac});
    ASSERT_FALSE(notes.isEmpty());
    EXPECT_EQ(compareVersions(notes.first().version, currentVersion()), 0);
    EXPECT_GE(notes.first().items.size(), 3);
    const QStringList foreign{"iCloud", "iPhone", "Command", "menu bar", "Dock", "Spotlight", "share sheet",
                              "pasteboard", "\u2318", "\u2303", "Mac"};
    for (const ReleaseNote& n : releaseNotesCatalogue())
        for (const ReleaseNoteItem& item : n.items)
            for (const QString& word : foreign)
                EXPECT_FALSE(item.title.contains(word) || item.detail.contains(word) || n.headline.contains(word))
                    << qPrintable(item.title) << " names " << qPrintable(word);
}

TEST(ReleaseNotes, UpToAVersionNewestFirstWithoutEmptyNotes)
{
    const QList<ReleaseNote> notes{note("1.0"), note("2.0"), note("1.5", ReleasePlatforms::iPhone), note("1.2"),
                                   note("3.0")};
    EXPECT_EQ(versions(releaseNotesUpTo(notes, "2.0", {ReleasePlatforms::mac})), (QStringList{"2.0", "1.2", "1.0"}));
    EXPECT_TRUE(releaseNotesUpTo(notes, "0.9", {ReleasePlatforms::mac}).isEmpty());
    // Equal versions keep the catalogue's order.
    const QList<ReleaseNote> twins{note("1.0"), note("1.0.0")};
    EXPECT_EQ(versions(releaseNotesUpTo(twins, "1", {ReleasePlatforms::mac})), (QStringList{"1.0", "1.0.0"}));
}

TEST(ReleaseNotes, PendingNotesForTheLastSeenVersion)
{
    struct Case {
        const char* running;
        bool onboarded;
        std::optional<QString> lastSeen;
        QStringList expected;
    };
    const Case cases[] = {
        {"1.0", true, std::nullopt, {"1.0"}},
        {"1.0", true, QStringLiteral("1.0"), {}},
        {"1.0", true, QStringLiteral("0.9"), {"1.0"}},
        {"1.0", true, QStringLiteral(""), {"1.0"}},
        {"1.0", true, QStringLiteral("1.0.0"), {}},
        {"1.0", false, std::nullopt, {}},
        {"1.0", false, QStringLiteral("0.9"), {}},
        {"0.9", true, std::nullopt, {}},
        {"1.0.1", true, std::nullopt, {}},
        {"1.0.1", true, QStringLiteral("0.9"), {"1.0"}},
        {"0", true, std::nullopt, {}},
    };
    ReleaseNote first = note("1.0");
    first.items << ReleaseNoteItem{"globe", "Phone only", {}, {ReleasePlatforms::iPhone}, {}};
    const QList<ReleaseNote> catalogue{first, note("1.2", ReleasePlatforms::iPhone)};
    for (const auto& c : cases) {
        auto defaults = Defaults::inMemory();
        defaults->setValue(storedName(SettingsKey::HasOnboarded), c.onboarded);
        if (c.lastSeen)
            defaults->setValue(storedName(SettingsKey::WhatsNewLastSeenVersion), *c.lastSeen);
        const auto pending = pendingReleaseNotes(*defaults, QString::fromUtf8(c.running), catalogue);
        EXPECT_EQ(versions(pending), c.expected) << c.running << " last seen " << qPrintable(c.lastSeen.value_or("-"));
        if (!pending.isEmpty())
            EXPECT_EQ(pending.first().items.size(), 1); // the phone item is left out
    }
}

TEST(ReleaseNotes, CurrentVersionIsTheProjectVersion)
{
    EXPECT_FALSE(currentVersion().isEmpty());
    EXPECT_NE(currentVersion(), QStringLiteral("0"));
}
