#pragma once
// Owns the capture server and what it is built from in the application: the
// ingest sink, the pairing dialog and the settings model. The server is made
// when start-up reaches it.
#include "roles/CaptureServerRole.h"
#include "servers/McpServices.h"
#include "servers/Router.h"

#include <QString>
#include <functional>
#include <memory>

namespace kovi {
class Clock;
class Defaults;
class Events;
} // namespace kovi
namespace kovi::servers {
class CaptureServer;
class McpEndpoint;
class McpTools;
class ServerSettingsModel;
class MessageBoxPairingPrompt;
} // namespace kovi::servers

namespace kovi::store {
class PersistenceController;
}
namespace kovi::sync {
class LocalOriginals;
}
namespace kovi::web {
struct FetchEnvironment;
}
namespace kovi::ingest {
class IngestPipeline;
}

namespace kovi::app {

class IngestCaptureSink;

class CaptureServerHost : public CaptureServerRole {
public:
    // pipeline: where captures are saved. fetch: the environment of the
    // capture sink's favicon downloads.
    CaptureServerHost(store::PersistenceController& persistence, const web::FetchEnvironment& fetch, Defaults& defaults,
                      Clock& clock, Events& events, ingest::IngestPipeline& pipeline,
                      std::function<void()> bringToFront, QString version);
    ~CaptureServerHost() override;

    // The AI-client endpoint's handler of POST "/mcp" (server thread); set
    // before start-up reaches start().
    void setMcpHandler(servers::McpHandler handler) { m_mcpHandler = std::move(handler); }
    // What the AI-client tools search with and call on; set before start-up
    // reaches start(). Without it "/mcp" answers no tool.
    void setMcpServices(std::unique_ptr<servers::ClipSearch> search, servers::McpToolHooks hooks,
                        sync::LocalOriginals* originals = nullptr);
    // Makes the server over the store and the ingest pipeline and starts it
    // (once).
    void start(ingest::IngestPipeline& pipeline);
    // start() over the pipeline given at construction.
    void startCaptureServer() override;
    // Nothing until start(); for the settings window.
    servers::CaptureServer* server() const { return m_server.get(); }
    servers::ServerSettingsModel* settings() const { return m_settings.get(); }

private:
    store::PersistenceController& m_persistence;
    const web::FetchEnvironment& m_fetch;
    Defaults& m_defaults;
    Clock& m_clock;
    Events& m_events;
    ingest::IngestPipeline& m_pipeline;
    std::function<void()> m_bringToFront;
    QString m_version;
    servers::McpHandler m_mcpHandler;
    std::unique_ptr<IngestCaptureSink> m_sink;
    std::unique_ptr<servers::MessageBoxPairingPrompt> m_prompt;
    std::unique_ptr<servers::ClipSearch> m_mcpSearch;
    servers::McpToolHooks m_mcpHooks;
    sync::LocalOriginals* m_mcpOriginals = nullptr;
    std::unique_ptr<servers::McpTools> m_mcpTools;
    std::unique_ptr<servers::McpEndpoint> m_mcpEndpoint;
    std::unique_ptr<servers::CaptureServer> m_server;
    std::unique_ptr<servers::ServerSettingsModel> m_settings;
};

} // namespace kovi::app
