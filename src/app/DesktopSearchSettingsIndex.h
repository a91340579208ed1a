#pragma once
// The settings window's desktop-search switch and rebuild button, handed to
// the desktop search indexer once it has started (before that, the switch
// only stores the setting, which the indexer reads when it starts).
#include "settings/SettingsServices.h"

namespace kovi {
class Defaults;
}

namespace kovi::app {

class DesktopSearchHost;

class DesktopSearchSettingsIndex final : public settings::SystemSearchIndex {
public:
    DesktopSearchSettingsIndex(DesktopSearchHost& host, Defaults& defaults) : m_host(host), m_defaults(defaults) {}

    void setEnabled(bool enabled, std::function<void()> done) override;
    void rebuild(std::function<void()> done) override;

private:
    DesktopSearchHost& m_host;
    Defaults& m_defaults;
};

} // namespace kovi::app
