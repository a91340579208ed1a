#pragma once
// The settings window's view of AI-client access, answered by the capture
// server once start-up has started it. Before that (or when it could not be
// made) the texts are empty and the bundle cannot be written.
#include "settings/SettingsServices.h"

namespace kovi::app {

class CaptureServerHost;

class ServerAIClientAccess final : public settings::AIClientAccess {
public:
    explicit ServerAIClientAccess(const CaptureServerHost& host) : m_host(host) {}

    QString cliCommand() override;
    QString tomlSnippet() override;
    QString jsonSnippet() override;
    Result<QString> stdioSnippet() override;
    Result<QString> writeBundle() override;
    void resetAccessToken() override;
    std::optional<QDateTime> lastAccessDate() override;
    QString lastClient() override;

private:
    const CaptureServerHost& m_host;
};

} // namespace kovi::app
