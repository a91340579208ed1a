#pragma once
// A library with in-memory defaults, a manual clock and fakes for every
// service the settings window uses.
#include "Fakes.h"
#include "store/StoreFixture.h"

#include "capture/HotKeyCenter.h"
#include "settings/SettingsWindowModel.h"
#include "settings/TagEditing.h"

#include <QDir>
#include <QFile>

namespace kovi::settings::test {

class SettingsTest : public kovi::test::StoreTest {
protected:
    SettingsEnvironment environment()
    {
        SettingsEnvironment env{*defaults, clock, desktop, ctx(), root.path()};
        env.general.version = QStringLiteral("1.2");
        env.general.supportAddress = QStringLiteral("help@example.org");
        env.general.privacyPolicyURL = QUrl(QStringLiteral("https://example.org/privacy"));
        env.general.termsOfUseURL = QUrl(QStringLiteral("https://example.org/terms"));
        env.general.feedbackMailURL = [this]() -> std::optional<QUrl> { return feedbackURL; };
        env.general.becomeRegularApp = [this] { ++becameRegular; };
        env.general.trayAvailable = [this] { return trayAvailable; };
        env.tagVocabularyChanged = [this] { ++vocabularyChanges; };
        env.hotKeys = &hotKeys;
        env.pairing = &pairing;
        env.aiClients = &aiClients;
        env.taggingModels = &models;
        env.regeneration = &regeneration;
        env.sync = &sync;
        env.backup = &backup;
        env.searchIndex = &searchIndex;
        return env;
    }

    // A Downloads folder of its own, named through the XDG user directories
    // as a desktop names it; save dialogs are expected to start there.
    QString useDownloadsFolder()
    {
        const QString folder = root.file(QStringLiteral("home/Transfers"));
        QDir().mkpath(folder);
        qputenv("HOME", QFile::encodeName(root.file(QStringLiteral("home"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.path()));
        root.write(QStringLiteral("user-dirs.dirs"), "XDG_DOWNLOAD_DIR=\"$HOME/Transfers\"\n");
        return folder;
    }

    TagEditing editing() { return TagEditing{ctx(), *defaults, [this] { ++vocabularyChanges; }}; }

    FakeDesktop desktop;
    FakePairing pairing;
    FakeAIClients aiClients;
    FakeModels models;
    FakeRegeneration regeneration;
    FakeSync sync;
    FakeBackup backup;
    FakeSearchIndex searchIndex;
    NoGrabs grabs;
    // The hot-key centre is made before SetUp, so it keeps defaults of its own.
    std::unique_ptr<Defaults> hotKeyDefaults = Defaults::inMemory();
    capture::HotKeyCenter hotKeys{grabs, *hotKeyDefaults, {}, clock};
    std::optional<QUrl> feedbackURL;
    int becameRegular = 0;
    bool trayAvailable = true;
    int vocabularyChanges = 0;
};

} // namespace kovi::settings::test
