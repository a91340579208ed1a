/*
 * Connects the intents to the running application and carries them there from the command line. In
 * the application, environmentFor turns the core services into the callbacks the intent service
 * works with, and answer() takes requests from the single-instance channel, either to that service
 * or, for shortcuts lacking their input, to showShortcut. On the command's side, runIntentCommand
 * makes sure a Kovi is running, sends it the call and prints the result. The session bus is a
 * second way in to the same intent service.
 */
#include "IntentHost.h"

#include "AnalysisHost.h"
#include "CoreServices.h"
#include "analysis/ClipAnalyzer.h"
#include "detail/FileDialogChooser.h"
#include "ingest/InboxDoor.h"
#include "ingest/IngestPipeline.h"
#include "ingest/LinkImport.h"
#include "integration/OpenRequest.h"
#include "integration/DesktopSearchIndexer.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "search/LibrarySearch.h"
#include "search/SearchRequest.h"
#include "search/SearchServices.h"
#include "store/ClipKinds.h"
#include "store/Persistence.h"
#include "store/StoreHooks.h"
#include "web/AddLinkModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QProcess>
#include <QTimer>

#include <cstdio>

namespace kovi::app {

namespace {
// Long enough for a link import's wait and the imports of many files.
constexpr int kIntentTimeoutMs = 120'000;

// The callbacks hold references to the services, the search, the store and the clock, so the
// environment must not outlive them. The pipeline and the analyzer are reached through the
// services at each call instead of being captured here.
integration::IntentEnvironment environmentFor(CoreServices& services, search::LibrarySearch& search,
                                              Clock& clock, integration::OpenRequest& openRequest,
                                              std::function<void()> bringMainWindowToFront)
{
    auto& persistence = services.library.persistence();
    integration::IntentEnvironment env{persistence.mainContext(), persistence.root(), clock, openRequest};
    env.searchClips = [&search, &persistence, &clock](const QString& query, int limit,
                                                      std::function<void(std::optional<QList<os::ObjectID>>)> done) {
        // The time and the calendar are read for each search, so a Kovi that has run for days does
        // not read a query against the day it started. The problem check below does the same.
        search::searchLibrary(search, persistence.mainContext(), query, limit, clock.now(), Calendar::current(),
                              std::move(done));
    };
    // Only reads the query, with the store's names as they are at the call, and hands back the
    // reader's complaint; no search is run.
    env.searchProblem = [&persistence, &clock](const QString& query) {
        return search::readSearchRequest(query, search::storeSearchNames(persistence.mainContext()), clock.now(),
                                         Calendar::current())
            .problem;
    };
    env.processInbox = [&services]() -> QList<QFuture<void>> {
        return ingest::processInbox(services.ingestHost.pipeline());
    };
    // Reduces the import's outcome to a yes or no: saved gives true, every other outcome false.
    // The new clip's id goes out separately, through onSaved.
    env.importLink = [&services](const QUrl& link, std::function<void(const os::ObjectID&)> onSaved) {
        return ingest::importLink(link, services.ingestHost.pipeline(), ingest::ImportContext{}, std::move(onSaved))
            .then([](ingest::ImportOutcome outcome) { return outcome == ingest::ImportOutcome::saved; });
    };
    env.analyzeNote = [&services](const os::ObjectID& id) { services.analysisHost.analyzer().analyzeNote(id, false); };
    env.autoAddToSmartCollections = [&persistence](const os::ObjectID& id) {
        // The hook is looked up at each call and may be unset, in which case nothing is done.
        if (const auto& autoAdd = store::hooksOf(persistence.mainContext()).smartAutoAdd)
            autoAdd(id, persistence.mainContext());
    };
    env.bringMainWindowToFront = std::move(bringMainWindowToFront);
    env.captureScreen = [&services](CaptureMode mode, CaptureDone done) {
        services.capture.captureScreen(mode, std::move(done));
    };
    env.saveClipboard = [&services](CaptureDone done) { services.capture.saveClipboard(std::move(done)); };
    return env;
}

// The file dialog's filter: the extensions of the kinds the doors take.
QString importableFilesFilter()
{
    QStringList patterns;
    for (const QSet<QString>* kind : {&store::imageExtensions(), &store::videoExtensions(), &store::documentExtensions()})
        for (const QString& extension : *kind)
            patterns << QStringLiteral("*.") + extension;
    // A QSet has no dependable order, so sorting keeps the filter's text the same from run to run:
    // png and mp4 give "(*.mp4 *.png)".
    patterns.sort();
    return QStringLiteral("Images, videos and documents (%1)").arg(patterns.join(QLatin1Char(' ')));
}
} // namespace

// The search is made before the intent service, whose environment refers to it, and the bus last,
// on top of the service. The header declares the members in this order, and their destruction in
// reverse keeps each one's support alive; reordering them there would break both. The front
// callback is copied, not moved, because several holders need it.
IntentHost::IntentHost(CoreServices& services, search::SearchServices& search, Clock& clock,
                       integration::OpenRequest& openRequest,
                       std::function<void()> bringMainWindowToFront, web::AddLinkModel* addLinkSheet)
    : m_services(services)
    , m_openRequest(openRequest)
    , m_front(bringMainWindowToFront)
    , m_addLinkSheet(addLinkSheet)
    , m_search(std::make_unique<search::LibrarySearch>(
          search.index(), services.analysisHost.clipModel()))
    , m_intents(std::make_unique<integration::IntentService>(
          environmentFor(services, *m_search, clock, openRequest, bringMainWindowToFront)))
{
    const QString indexPath = integration::DesktopSearchIndexDatabase::pathIn(services.library.storageRoot());
    m_bus = std::make_unique<integration::DesktopBus>(
        *m_intents, indexPath,
        [bringMainWindowToFront, &openRequest](const QString& identifier) {
            openRequest.openClipObject(identifier);
            bringMainWindowToFront();
        },
        [bringMainWindowToFront, &openRequest](const QString& text) {
            openRequest.openSearch(text);
            bringMainWindowToFront();
        });
    // Set before publishing, so the search provider has its word rules by the time the first call
    // can come in from the bus.
    m_bus->searchResults().useWordRules(&services.language);
    m_bus->publish(QDBusConnection::sessionBus());
}

// Defined here because the header only declares LibrarySearch, and the unique_ptr needs the whole
// type to delete it.
IntentHost::~IntentHost() = default;

// True means the request was recognised, not that it has been answered. The reply is captured by
// copy, so it stays usable when the answer comes after this function has returned.
bool IntentHost::answer(const QByteArray& request, const SingleInstanceChannel::Reply& reply)
{
    const auto call = integration::IntentCall::fromJson(request);
    if (!call)
        return false;
    // Caught before the service sees it, as it needs Kovi's windows. A missing shortcut argument
    // reads as an empty string and ends in the branch that only raises the library window.
    if (call->intent == QLatin1String("showShortcut")) {
        showShortcut(call->arguments.value(QStringLiteral("shortcut")).toString(), reply);
        return true;
    }
    m_intents->perform(*call, [reply](const integration::IntentResult& result) { reply(result.toJson()); });
    return true;
}

// Answers once on each path: for saveFiles after the dialog has closed, for the rest before
// returning.
void IntentHost::showShortcut(const QString& intent, const SingleInstanceChannel::Reply& reply)
{
    auto answer = [reply](const integration::IntentResult& result) { reply(result.toJson()); };
    if (intent == QLatin1String("saveFiles")) {
        m_front();
        // The dialog waits in its own loop: not inside the channel's handler.
        QTimer::singleShot(0, m_intents.get(), [this, answer] {
            // The timer has the intent service as its context, so if the host goes before the
            // timer fires, this never runs and the captured pointer is not used. The unique_ptr
            // owns the dialog and deletes it.
            std::unique_ptr<QFileDialog> dialog(detail::makeFileDialog(QStringLiteral("Save Images or Videos")));
            dialog->setAttribute(Qt::WA_DeleteOnClose, false); // read once it has closed
            dialog->setFileMode(QFileDialog::ExistingFiles);
            dialog->setDirectory(QDir::homePath());
            dialog->setNameFilter(importableFilesFilter());
            // Cancelling the dialog gives the same empty list as choosing nothing; either way the
            // waiting request still gets an answer, with an empty text.
            const QStringList files = dialog->exec() == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
            if (files.isEmpty())
                return answer(integration::IntentResult::say(QString()));
            m_intents->saveFiles(files, answer);
        });
        return;
    }
    // Without a sheet, saveLink falls through to the last branch and only the library window comes
    // forward.
    if (intent == QLatin1String("saveLink") && m_addLinkSheet) {
        m_front();
        m_addLinkSheet->setPresented(true);
    } else if (intent == QLatin1String("saveNote")) {
        // As the tray's New Note: an empty note, open for editing.
        if (const auto objectURI = m_services.library.createNoteClip()) {
            m_front();
            m_openRequest.openClipObject(*objectURI);
        }
    } else {
        m_front(); // search and collections are the library window's
    }
    answer(integration::IntentResult::say(QString()));
}

// Status 0 is for help, 2 for a command line that can't be understood, and 1 when Kovi can't be
// started or reached or its answer can't be read; otherwise the intent's own output decides. Help
// and usage errors are settled before the QCoreApplication is made, as they need nothing from it.
int runIntentCommand(int argc, char** argv, const integration::IntentCommand& command)
{
    if (command.help) {
        std::fputs(qPrintable(integration::intentUsageText()), stdout);
        return 0;
    }
    if (!command.error.isEmpty()) {
        std::fprintf(stderr, "%s\n\n%s", qPrintable(command.error), qPrintable(integration::intentUsageText()));
        return 2;
    }
    QCoreApplication core(argc, argv);
    const auto folder = SingleInstanceChannel::runtimeFolder();
    if (!folder) {
        std::fputs("kovi: no private runtime folder; cannot reach Kovi\n", stderr);
        return 1;
    }
    // When no Kovi runs, one is started (it takes the lock this check let
    // go of) and the request waits until it listens.
    bool noneRunning = false;
    {
        // Becoming primary shows that nobody else held the role. The probe must be gone by the end
        // of this block, or the Kovi started below would find the role taken.
        SingleInstanceChannel probe(*folder);
        noneRunning = probe.claim() == SingleInstanceChannel::Role::primary;
    }
    if (noneRunning) {
        // The started Kovi outlives this command: it does not write into the
        // command's output.
        QProcess kovi;
        kovi.setProgram(QCoreApplication::applicationFilePath());
        kovi.setStandardOutputFile(QProcess::nullDevice());
        kovi.setStandardErrorFile(QProcess::nullDevice());
        // Tells only whether the process could be launched. Whether it comes up and listens shows
        // in the send below, which gives it up to 120 seconds, the time for the intent itself
        // included.
        if (!kovi.startDetached()) {
            std::fputs("kovi: could not start Kovi\n", stderr);
            return 1;
        }
    }
    const auto answered = SingleInstanceChannel::send(*folder, command.call.toJson(), kIntentTimeoutMs);
    // Two failures end up here as no result: the channel's own error, and an answer that came but
    // can't be parsed. The message below tells them apart.
    const auto result = answered.ok() ? integration::IntentResult::fromJson(answered.value()) : std::nullopt;
    if (!result) {
        const QString why = answered.ok() ? QStringLiteral("unreadable answer") : answered.error().description();
        std::fprintf(stderr, "kovi: could not reach the running Kovi: %s\n", qPrintable(why));
        return 1;
    }
    const auto output = integration::intentOutput(command, *result);
    // The result is written as UTF-8, whereas the messages above go through qPrintable and its
    // local encoding.
    std::fputs(output.out.toUtf8().constData(), stdout);
    std::fputs(output.err.toUtf8().constData(), stderr);
    return output.status;
}

} // namespace kovi::app
