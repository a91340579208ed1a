#pragma once
// The settings window's model: the selected tab, bound to "settingsTab" so a
// write from anywhere switches an open window, and one model per tab.
#include "SettingsServices.h"
#include "SettingsTab.h"
#include "GeneralSettingsModel.h"

#include <QObject>
#include <QVariantList>
#include <functional>
#include <memory>

namespace kovi {
class Clock;
class Defaults;
} // namespace kovi
namespace kovi::os {
class Context;
}
namespace kovi::capture {
class HotKeyCenter;
}

namespace kovi::settings {

class AISettingsModel;
class CaptureSettingsModel;
class DataSettingsModel;
class ExtensionSettingsModel;
class TagsSettingsModel;

// Everything the window needs from the rest of the application. Pointers may
// be null: that subsystem is not in this build.
struct SettingsEnvironment {
    Defaults& defaults;
    Clock& clock;
    Desktop& desktop;
    os::Context& mainContext;
    QString libraryFolder;
    GeneralSettingsModel::Config general;
    QUrl extensionStoreURL;
    std::function<void()> tagVocabularyChanged;
    capture::HotKeyCenter* hotKeys = nullptr;
    CapturePairing* pairing = nullptr;
    // Why the local server (capture and AI apps) is not serving, such as the
    // program holding its port; empty while it serves.
    std::function<QString()> serverProblem;
    AIClientAccess* aiClients = nullptr;
    TaggingModels* taggingModels = nullptr;
    CardRegeneration* regeneration = nullptr;
    LibrarySync* sync = nullptr;
    BackupExport* backup = nullptr;
    SystemSearchIndex* searchIndex = nullptr;
    SyncTargetChoice* syncTarget = nullptr;
    QObject* searchByMeaning = nullptr; // the CLIP model's state (AISettingsModel::searchByMeaning)
};

class SettingsWindowModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString tab READ tab WRITE setTab NOTIFY tabChanged)
    // The index of the tab in window order; "dev", which no tab carries, shows General.
    Q_PROPERTY(int tabIndex READ tabIndex WRITE setTabIndex NOTIFY tabChanged)
    // [{value, title, symbol}] in window order
    Q_PROPERTY(QVariantList tabs READ tabs CONSTANT)
    Q_PROPERTY(QObject* general READ general CONSTANT)
    Q_PROPERTY(QObject* data READ data CONSTANT)
    Q_PROPERTY(QObject* tags READ tags CONSTANT)
    Q_PROPERTY(QObject* extension READ extension CONSTANT)
    Q_PROPERTY(QObject* ai READ ai CONSTANT)
    Q_PROPERTY(QObject* capture READ capture CONSTANT)
public:
    explicit SettingsWindowModel(SettingsEnvironment env, QObject* parent = nullptr);
    ~SettingsWindowModel() override;

    QString tab() const;
    void setTab(const QString& raw);
    int tabIndex() const;
    void setTabIndex(int index);
    static QVariantList tabs();

    QObject* general() const;
    QObject* data() const;
    QObject* tags() const;
    QObject* extension() const;
    QObject* ai() const;
    QObject* capture() const;

    GeneralSettingsModel& generalModel() const { return *m_general; }
    DataSettingsModel& dataModel() const { return *m_data; }
    TagsSettingsModel& tagsModel() const { return *m_tags; }
    ExtensionSettingsModel& extensionModel() const { return *m_extension; }
    AISettingsModel& aiModel() const { return *m_ai; }
    CaptureSettingsModel& captureModel() const { return *m_capture; }

signals:
    void tabChanged();

private:
    Defaults& m_defaults;
    GeneralSettingsModel* m_general;
    DataSettingsModel* m_data;
    TagsSettingsModel* m_tags;
    ExtensionSettingsModel* m_extension;
    AISettingsModel* m_ai;
    CaptureSettingsModel* m_capture;
};

} // namespace kovi::settings
