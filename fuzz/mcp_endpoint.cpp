// The JSON-RPC head of "/mcp" and the tools behind it: every body an AI
// client (or any local program holding the token) can post, tool calls and
// their arguments included, run against a small library. Saves are refused
// by the pipeline stand-in, so no call waits.
#include "FuzzLibrary.h"
#include "FuzzSupport.h"
#include "servers/McpAccessToken.h"
#include "servers/McpEndpoint.h"
#include "servers/McpTools.h"
#include "servers/ReplyChannel.h"

using namespace kovi;
using namespace kovi::servers;

namespace {

class LibrarySearch final : public ClipSearch {
public:
    explicit LibrarySearch(const QList<os::ObjectID>& clips) : m_clips(clips) {}
    void searchClips(const QString&, int limit, const std::optional<os::ObjectID>&, bool,
                     std::function<void(Result<QList<Hit>>)> done) override
    {
        QList<Hit> hits;
        for (const os::ObjectID& id : m_clips)
            hits.append({id, 0.5});
        done(hits.mid(0, limit));
    }

private:
    QList<os::ObjectID> m_clips;
};

class RefusingSink final : public CaptureSink {
public:
    Result<QString> validateImage(const QByteArray& bytes) override
    {
        if (bytes.isEmpty())
            return Error{QStringLiteral("Fuzz"), 1, QStringLiteral("empty")};
        return QStringLiteral("png");
    }
    Result<QString> writeImageFile(const QByteArray&, const QString&) override
    {
        return Error{QStringLiteral("Fuzz"), 2, QStringLiteral("not written")};
    }
    void storeFavicon(const QByteArray&, const QString&) override {}
    void saveLink(const QUrl&, const QUuid&, SaveDone done) override { refuse(done); }
    void saveImage(const ImageCapture&, SaveDone done) override { refuse(done); }
    void saveVideo(const VideoCapture&, SaveDone done) override { refuse(done); }

private:
    static void refuse(const SaveDone& done)
    {
        if (done)
            done(Error{QStringLiteral("Fuzz"), 3, QStringLiteral("not saved")});
    }
};

struct Endpoint {
    fuzz::FuzzLibrary library{QStringLiteral("mcp")};
    LibrarySearch search{library.clips};
    RefusingSink sink;
    McpTools tools{McpToolParts{library.store->mainContext(), library.folder.path(), search, sink, library.clock, {}}};
    McpAccessToken access{*library.defaults, library.clock};
    McpEndpoint endpoint{access, &tools, QStringLiteral("1.0")};
    // No transport: a reply is serialised, then dropped.
    std::shared_ptr<TransportHandle> handle = std::make_shared<TransportHandle>(nullptr);
};

Endpoint* endpoint = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv);
    endpoint = new Endpoint;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    endpoint->endpoint.handle(body, ReplyChannel(endpoint->handle, 1));
    // A tool call runs on this (the GUI) thread once events are processed.
    QCoreApplication::processEvents();
    // Edits of this input are not kept for the next.
    endpoint->library.store->mainContext().rollback();
    return 0;
}
