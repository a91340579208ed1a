#pragma once
// The library window's services in the running application: the shared
// store, image store, settings and clock, with the doors of the application
// (imports, pending open requests, analysis progress) filled in.
#include "window/WindowServices.h"

#include <QObject>
#include <memory>

namespace kovi::ingest {
class IngestProgress;
}
namespace kovi::search {
class SearchServices;
}

namespace kovi::app {

class BrimvaleApp;

// progress: the clips being analysed; analysisPill: the analyzing pill's
// model, or null; search: the smart collections engine and the language
// analyzer of the smart-collection sheet; makeSearch: each window's search model.
std::unique_ptr<window::WindowServices>
makeLibraryWindowServices(BrimvaleApp& app, ingest::IngestProgress& progress, QObject* analysisPill,
                          search::SearchServices& search,
                          std::function<std::unique_ptr<window::LibrarySearch>()> makeSearch);

} // namespace kovi::app
