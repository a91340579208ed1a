#pragma once
// What a library window is built from: the store, the image store, the
// settings, the clock, the notifications and the import door. The
// application makes one and hands it to every library window; a window
// without services shows an empty library.
#include "LibraryData.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Events.h"
#include "search/ContentViewModel.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <QUuid>

class QMimeData;

namespace kovi::os { class PersistentStore; }
namespace kovi::media { class ImageStore; }
namespace kovi::sync { class LocalOriginals; }
namespace kovi { class LanguageAnalyzer; }
namespace kovi::search { class SmartCollections; }

namespace kovi::window {

class WindowServices : public QObject {
    Q_OBJECT
    // The analyzing pill's model (visible, statusText, progressValue,
    // progressTotal, pauseControlText, togglePause(), skip()); null without one.
    Q_PROPERTY(QObject* analysisPill READ analysisPill CONSTANT)
public:
    struct Parts {
        os::PersistentStore* store = nullptr; // main context on the GUI thread
        media::ImageStore* images = nullptr;
        Defaults* defaults = nullptr;
        Clock* clock = nullptr;
        Events* events = nullptr;
        QString storageRoot;
        QString aspectRatioFile;
        // Whether this build offers the browser extension (names its store
        // page); the window's texts promise it only then.
        bool browserExtensionOffered = false;
        // Makes a clip's original local for Copy, Quick Look and a
        // collection's ZIP; none: only files in the storage root are read.
        sync::LocalOriginals* localOriginals = nullptr;
        // What an import says of the files it could not take (which, and
        // why), for the window's toast; not called when it took them all.
        using Refused = std::function<void(const QString& toast)>;
        // Imports files the user chose (image, video and document files),
        // each clip saved into the collection of that URI (none when empty).
        std::function<void(const QStringList& paths, const QString& collectionURI, Refused refused)> importFiles;
        // Whether dropped or pasted contents hold something to import: files,
        // image data or a web link.
        std::function<bool(const QMimeData* data)> canImportData;
        // Imports dropped or pasted contents, each clip saved into the
        // collection of that URI (none when empty). False when nothing was
        // importable.
        std::function<bool(const QMimeData* data, const QString& collectionURI, Refused refused)> importData;
        // Imports a sample photo (a resource path) as an ordinary file import;
        // saved gets the new clip's object URI on the GUI thread, and is not
        // called when nothing was saved.
        std::function<void(const QString& path, std::function<void(const QString& uri)> saved)> importSample;
        // A sample photo was saved: the first item counts as saved, and the
        // next close of a clip detail may offer the visual model.
        std::function<void()> sampleImported;
        // Whether the first item was saved (setup progress).
        std::function<bool()> firstItemSaved;
        // Makes the window's search model; when empty the window has one
        // without a library (nothing to rank).
        std::function<std::unique_ptr<search::ContentViewModel>()> makeSearch;
        // The boundaries of dates typed into the search field; the user's calendar when absent.
        std::optional<Calendar> calendar;
        // Makes the window's live lists; the store's when empty.
        std::function<std::unique_ptr<LibraryData>()> makeData;
        // The pending open requests of other doors (links, intents, search
        // results); each call takes the request out of its slot.
        std::function<std::optional<QString>()> takePendingCollectionURI;
        std::function<std::optional<QString>()> takePendingSearchResultClipURI;
        std::function<std::optional<QString>()> takePendingSearchText;
        std::function<std::optional<QUuid>()> takePendingClipID;
        // Whether a card shimmers: its clip is being analysed and analysis is
        // not held; the signals that either changed.
        std::function<bool(const QString& uri)> isAnalysing;
        QObject* analysisNotifier = nullptr;
        const char* analysisSignal = nullptr;
        QObject* analysisHoldNotifier = nullptr;
        const char* analysisHoldSignal = nullptr;
        // Background results wait while a card is pressed or a flight is on
        // screen (true) and go on once it has landed (false); empty: nothing
        // waits.
        std::function<void(bool held)> holdBackgroundResults;
        // The analyzing pill's model, shown at the bottom of the grid.
        QObject* analysisPill = nullptr;
        // Sync is active and importing other machines' changes: an empty
        // library shows "Syncing". The notifier's signal says it may have changed.
        std::function<bool()> syncImporting;
        QObject* syncNotifier = nullptr;
        const char* syncSignal = nullptr;
        // The one-line summary of a smart collection's stored query (the
        // collection header and sheet); empty when it cannot be read.
        std::function<QString(const QString& collectionURI)> smartSummary;
        // The smart collections engine and the language analyzer behind the
        // smart-collection sheet; without them the sheet is not offered.
        search::SmartCollections* smartCollections = nullptr;
        const LanguageAnalyzer* analyzer = nullptr;
    };

    explicit WindowServices(Parts parts, QObject* parent = nullptr) : QObject(parent), m_parts(std::move(parts)) {}

    const Parts& parts() const { return m_parts; }
    QObject* analysisPill() const { return m_parts.analysisPill; }

private:
    Parts m_parts;
};

} // namespace kovi::window
