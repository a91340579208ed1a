// The AI-client server's search tool as the application wires it: the tool,
// the application's adapter and the library search over the search index.
// The search answers on its worker; the tool's records are made on the GUI
// thread from what it found, including a clip saved just before the call.
#include "app/McpLibrarySearch.h"
#include "search/FakeLanguageAnalyzer.h"
#include "search/LibrarySearch.h"
#include "search/SearchIndex.h"
#include "servers/CaptureSink.h"
#include "servers/McpTools.h"
#include "store/StoreFixture.h"

#include <QDeadlineTimer>

using namespace kovi;

namespace {

class NoSaves final : public servers::CaptureSink {
public:
    Result<QString> validateImage(const QByteArray&) override { return Error{}; }
    Result<QString> writeImageFile(const QByteArray&, const QString&) override { return Error{}; }
    void storeFavicon(const QByteArray&, const QString&) override {}
    void saveLink(const QUrl&, const QUuid&, servers::SaveDone) override {}
    void saveImage(const servers::ImageCapture&, servers::SaveDone) override {}
    void saveVideo(const servers::VideoCapture&, servers::SaveDone) override {}
};

} // namespace

class McpSearchWiringTest : public test::StoreTest {
protected:
    servers::McpTools::Json call(servers::McpTools& tools, const servers::McpTools::Json& arguments)
    {
        std::optional<servers::McpTools::Json> out;
        tools.dispatch(QStringLiteral("search_clips"), arguments, [&](servers::McpTools::Json r) { out = std::move(r); });
        QDeadlineTimer deadline(20000);
        while (!out && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_TRUE(out.has_value());
        // The tool's text result holds the answer as JSON text.
        return out ? servers::McpTools::Json::parse(out->at("content").at(0).at("text").get<std::string>())
                   : servers::McpTools::Json{};
    }
};

TEST_F(McpSearchWiringTest, SearchClipsRanksThroughTheIndex)
{
    auto* board = newCollection("Harbour");
    newClip("lighthouse at dusk")->addToCollection(board);
    newClip("forest path");
    save();
    test::FakeLanguageAnalyzer analyzer;
    search::SearchIndex index(controller->container(), analyzer);
    index.start();
    search::LibrarySearch library(index, nullptr);
    app::McpLibrarySearch adapter(&library);
    NoSaves sink;
    servers::McpTools tools({ctx(), root.path(), adapter, sink, clock, {}});

    newClip("lighthouse keeper");
    save();
    const auto answer = call(tools, {{"query", "lighthouse"}, {"limit", 10}});
    ASSERT_EQ(answer.at("count"), 2);
    // The shorter title matches more of itself.
    EXPECT_EQ(answer.at("results").at(0).at("title"), "lighthouse keeper");
    EXPECT_EQ(answer.at("results").at(1).at("title"), "lighthouse at dusk");
    const auto scoped = call(tools, {{"query", "lighthouse"}, {"collection_id", board->objectID().uriString().toStdString()}});
    EXPECT_EQ(scoped.at("count"), 1);
}
