#pragma once
// The intents in the running Kovi: the IntentService made over the app's
// store, ingest pipeline, search and analysis, answering the requests a
// `kovi <verb>` command forwards over the single-instance channel and the
// calls of the session bus (where the desktop search providers are
// published too). And the command's side: hand the intent over (starting
// Kovi when none runs) and print the answer.
#include "integration/DesktopBus.h"
#include "integration/IntentCommand.h"
#include "integration/IntentService.h"
#include "platform/SingleInstanceChannel.h"

#include <functional>
#include <memory>

namespace kovi {
class Clock;
}
namespace kovi::web {
class AddLinkModel;
}
namespace kovi::search {
class LibrarySearch;
class SearchServices;
} // namespace kovi::search

namespace kovi::app {

struct CoreServices;

class IntentHost {
public:
    // addLinkSheet: the library window's Add Link sheet, which the Save Link
    // shortcut presents.
    IntentHost(CoreServices& services, search::SearchServices& search, Clock& clock,
               integration::OpenRequest& openRequest, std::function<void()> bringMainWindowToFront, web::AddLinkModel* addLinkSheet = nullptr);
    ~IntentHost();

    integration::IntentService& intents() { return *m_intents; }

    // Answers the request when it is an intent call; false (reply untouched)
    // when it is not.
    bool answer(const QByteArray& request, const SingleInstanceChannel::Reply& reply);

private:
    // An app shortcut run without its input: asks for it in Kovi's windows.
    void showShortcut(const QString& intent, const SingleInstanceChannel::Reply& reply);

    CoreServices& m_services;
    integration::OpenRequest& m_openRequest;
    std::function<void()> m_front;
    web::AddLinkModel* m_addLinkSheet;
    std::unique_ptr<search::LibrarySearch> m_search;
    std::unique_ptr<integration::IntentService> m_intents;
    std::unique_ptr<integration::DesktopBus> m_bus;
};

// `kovi <verb> …`: the process's exit status.
int runIntentCommand(int argc, char** argv, const integration::IntentCommand& command);

} // namespace kovi::app
