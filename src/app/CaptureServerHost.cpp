/*
 * Builds the capture server on demand and keeps alive the objects it works with. The constructor
 * only stores what it is given; start() makes the sink and the pairing prompt, then the server
 * over them, then the settings model and, when search services were given, the tools and their
 * endpoint, and starts the server last. The choice of "/mcp" handler is made once during that
 * build, so it has to be settled beforehand.
 */
#include "CaptureServerHost.h"

#include "IngestCaptureSink.h"
#include "platform/Events.h"
#include "servers/CaptureServer.h"
#include "servers/McpEndpoint.h"
#include "servers/McpTools.h"
#include "servers/MessageBoxPairingPrompt.h"
#include "servers/ServerSettingsModel.h"
#include "store/Persistence.h"

namespace kovi::app {

CaptureServerHost::CaptureServerHost(store::PersistenceController& persistence, const web::FetchEnvironment& fetch,
                                     Defaults& defaults, Clock& clock, Events& events,
                                     ingest::IngestPipeline& pipeline,
                                     std::function<void()> bringToFront, QString version)
    : m_persistence(persistence),
      m_fetch(fetch),
      m_defaults(defaults),
      m_clock(clock),
      m_events(events),
      m_pipeline(pipeline),
      m_bringToFront(std::move(bringToFront)),
      m_version(std::move(version))
{
}

CaptureServerHost::~CaptureServerHost()
{
    // The server thread ends before the sink and dialog it uses go away.
    m_settings.reset();
    // The server's handler holds a bare pointer to the endpoint, which was given one to the tools,
    // so they are released in that order.
    m_server.reset();
    m_mcpEndpoint.reset();
    m_mcpTools.reset();
}

void CaptureServerHost::setMcpServices(std::unique_ptr<servers::ClipSearch> search, servers::McpToolHooks hooks,
                                       sync::LocalOriginals* originals)
{
    m_mcpSearch = std::move(search);
    m_mcpHooks = std::move(hooks);
    m_mcpOriginals = originals;
}

void CaptureServerHost::startCaptureServer()
{
    start(m_pipeline);
}

void CaptureServerHost::start(ingest::IngestPipeline& pipeline)
{
    // A second call keeps the existing server, and its pipeline argument is ignored.
    if (m_server)
        return;
    auto& persistence = m_persistence;
    m_sink = std::make_unique<IngestCaptureSink>(persistence.root(), persistence.mainContext(), pipeline, m_fetch,
                                                 m_clock);
    m_prompt = std::make_unique<servers::MessageBoxPairingPrompt>();
    m_server = std::make_unique<servers::CaptureServer>(servers::CaptureServerParts{
        m_defaults, m_clock, persistence.mainContext(), *m_sink, *m_prompt, m_bringToFront,
        [events = &m_events] { emit events->setupProgressDidChange(); }});
    m_settings = std::make_unique<servers::ServerSettingsModel>(*m_server, m_version);
    // Search services win over a handler given with setMcpHandler(); with neither, no handler is
    // set.
    if (m_mcpSearch) {
        m_mcpTools = std::make_unique<servers::McpTools>(servers::McpToolParts{
            persistence.mainContext(), persistence.root(), *m_mcpSearch, *m_sink, m_clock,
            m_mcpHooks, m_mcpOriginals});
        // Comes between making and starting the server: it needs the server's token, and the
        // handler should be in place before requests arrive.
        m_mcpEndpoint = std::make_unique<servers::McpEndpoint>(m_server->mcpToken(), m_mcpTools.get(), m_version);
        m_server->setMcpHandler([endpoint = m_mcpEndpoint.get()](QByteArray body, const servers::ReplyChannel& channel) {
            endpoint->handle(body, channel);
        });
    } else if (m_mcpHandler) {
        m_server->setMcpHandler(m_mcpHandler);
    }
    m_server->start();
}

} // namespace kovi::app
