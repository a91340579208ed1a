/*
 * Builds one model per tab and keeps the selected tab in the defaults, with no copy in a member. A
 * write through tab or tabIndex goes to the defaults; their change signal comes back and becomes
 * tabChanged(), after which views read the new value. Writes from elsewhere in the application
 * take the same way back, so both kinds look alike to a view.
 */
#include "SettingsWindowModel.h"

#include "AISettingsModel.h"
#include "CaptureSettingsModel.h"
#include "DataSettingsModel.h"
#include "ExtensionSettingsModel.h"
#include "TagsSettingsModel.h"
#include "platform/Defaults.h"

#include <QVariantMap>

namespace kovi::settings {

SettingsWindowModel::SettingsWindowModel(SettingsEnvironment env, QObject* parent)
    : QObject(parent), m_defaults(env.defaults)
{
    m_general = new GeneralSettingsModel(env.defaults, env.desktop, env.general, this);
    m_data = new DataSettingsModel(env.defaults, env.desktop, env.clock, env.libraryFolder,
                                   {env.sync, env.backup, env.searchIndex, env.syncTarget}, this);
    m_tags = new TagsSettingsModel(TagEditing{env.mainContext, env.defaults, env.tagVocabularyChanged}, this);
    m_extension = new ExtensionSettingsModel(env.desktop, env.pairing, env.clock, env.extensionStoreURL, this);
    m_extension->setServerProblem(env.serverProblem);
    m_ai = new AISettingsModel(env.defaults, env.desktop, env.clock, env.taggingModels, env.regeneration,
                               env.aiClients, env.searchByMeaning, this);
    // The capture model gets a callback that switches the window to the Extension tab through the
    // same setTab() path.
    m_capture = new CaptureSettingsModel(env.hotKeys, [this] { setTab(rawValue(SettingsTab::browserExtension)); }, this);
    // The setters emit nothing themselves and rely on this connection for tabChanged().
    connect(&m_defaults, &Defaults::changed, this, [this](const QString& key) {
        if (key == SettingsKey::SettingsTab)
            emit tabChanged();
    });
}

SettingsWindowModel::~SettingsWindowModel() = default;

QString SettingsWindowModel::tab() const { return rawValue(storedTab(m_defaults)); }

void SettingsWindowModel::setTab(const QString& raw)
{
    const auto tab = settingsTabFromRaw(raw);
    // Compares with the stored string, not with tab(). If an unknown "foo" is stored, tab()
    // already reads "general", yet setTab("general") still writes and replaces it.
    if (tab && raw != m_defaults.stringValue(SettingsKey::SettingsTab))
        storeTab(*tab, m_defaults);
}

int SettingsWindowModel::tabIndex() const
{
    const SettingsTab current = storedTab(m_defaults);
    const QList<TabItem>& items = windowTabs();
    for (int i = 0; i < items.size(); ++i)
        if (items.at(i).tab == current)
            return i;
    // Index 0 is General only as long as windowTabs() lists it first.
    return 0;
}

void SettingsWindowModel::setTabIndex(int index)
{
    // An index outside the list, such as -1, is ignored. Index 2 becomes Tags and is stored as
    // "tags".
    if (index >= 0 && index < windowTabs().size())
        setTab(rawValue(windowTabs().at(index).tab));
}

QVariantList SettingsWindowModel::tabs()
{
    QVariantList list;
    for (const TabItem& t : windowTabs())
        list.append(QVariantMap{{QStringLiteral("value"), rawValue(t.tab)},
                                {QStringLiteral("title"), t.title},
                                {QStringLiteral("symbol"), t.symbol}});
    return list;
}

QObject* SettingsWindowModel::general() const { return m_general; }
QObject* SettingsWindowModel::data() const { return m_data; }
QObject* SettingsWindowModel::tags() const { return m_tags; }
QObject* SettingsWindowModel::extension() const { return m_extension; }
QObject* SettingsWindowModel::ai() const { return m_ai; }
QObject* SettingsWindowModel::capture() const { return m_capture; }

} // namespace kovi::settings
