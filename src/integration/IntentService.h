#pragma once
// The intents: every action automation may take on the library, with its
// rules and the one line it answers with. The command line and the session
// bus both reach the running Kovi's one IntentService; neither holds rules
// of its own.
//
// GUI thread. Every intent answers through its reply callback exactly once,
// on the GUI thread: at once, or after the imports it waits for.
#include "IntentEntities.h"
#include "platform/ScreenshotTool.h"
#include "platform/objectstore/Context.h"

#include <QFuture>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace kovi {
class Clock;
}

namespace kovi::integration {

class OpenRequest;

// What an intent answered: its dialog line, or its error text; the found
// entities for the search and listing intents, the saved items for the saves.
struct IntentResult {
    QString dialog;
    std::optional<QString> error;
    QString errorName; // a KoviIntentError name, "storeError" or "invalidRequest"
    QJsonArray entities;
    // Items found beyond those listed (a search cut at its limit), and
    // whether that limit was the largest there is.
    int more = 0;
    bool limitAtMost = false;

    bool ok() const { return !error.has_value(); }
    static IntentResult say(QString dialog, QJsonArray entities = {});
    static IntentResult fail(KoviIntentError error);
    static IntentResult fail(QString name, QString text);

    QByteArray toJson() const;
    // Strict: refuses anything that is not an object of this shape.
    static std::optional<IntentResult> fromJson(const QByteArray& json);
};

// One intent asked for by name with its arguments, as the command line and
// the bus hand it over. The argument names are those of IntentService.
struct IntentCall {
    QString intent;
    QJsonObject arguments;

    QByteArray toJson() const;
    // A JSON object {"intent": name, "arguments": {...}}; nothing otherwise.
    static std::optional<IntentCall> fromJson(const QByteArray& json);
};

// The services the intents work through, passed in by the composition root.
struct IntentEnvironment {
    os::Context& context; // the main context
    QString storageRoot;
    Clock& clock;
    // Where the open intents leave the item for the library window.
    OpenRequest& openRequest;
    // The library-wide search (keywords and meaning): at most limit clips,
    // best first; done on the GUI thread.
    // done gets the ranked clips, or nothing when the search failed.
    std::function<void(const QString& query, int limit, std::function<void(std::optional<QList<os::ObjectID>>)> done)>
        searchClips = {};
    // What a query names that is not there (a collection, tag, site or kind
    // after its field name), said instead of searching; empty when none.
    std::function<QString(const QString& query)> searchProblem = {};
    // Imports what lies in the inbox: one future per file, each ending with
    // its import.
    std::function<QList<QFuture<void>>()> processInbox = {};
    // Starts a link import; onSaved gets the new clip on the GUI thread. The
    // future ends with the import and says whether it saved a clip.
    std::function<QFuture<bool>(const QUrl& link, std::function<void(const os::ObjectID&)> onSaved)> importLink = {};
    // Note analysis of a saved note (not awaited).
    std::function<void(const os::ObjectID&)> analyzeNote = {};
    // Offers a clip whose tags changed to the smart collections (not awaited).
    std::function<void(const os::ObjectID&)> autoAddToSmartCollections = {};
    std::function<void()> bringMainWindowToFront = {};
    // The capture doors: a screenshot of the kind asked for, and saving the
    // clipboard; done hears whether a clip was saved and the line to say.
    std::function<void(CaptureMode mode, CaptureDone done)> captureScreen = {};
    std::function<void(CaptureDone done)> saveClipboard = {};
};

class IntentService : public QObject {
    Q_OBJECT
public:
    using Reply = std::function<void(const IntentResult&)>;

    static constexpr int kDefaultSearchLimit = 10;
    static constexpr int kMaxSearchLimit = 50;
    static constexpr qint64 kLinkWaitMs = 20'000;

    explicit IntentService(IntentEnvironment environment, QObject* parent = nullptr);
    ~IntentService() override;

    // Runs the named intent; an unknown name or malformed arguments answer
    // "invalidRequest".
    void perform(const IntentCall& call, Reply reply);

    // Saves image, video and document files (the kinds every door takes)
    // through the inbox; answers once their imports have ended, with the
    // number of clips really saved and their items in the order of the
    // files, and fails when none was.
    void saveFiles(const QStringList& paths, Reply reply);
    // Waits up to kLinkWaitMs for the import to save its clip. Both answer
    // with the item saved; a link still being saved is answered without it.
    void saveLink(const QString& link, Reply reply);
    void saveNote(const QString& text, const std::optional<QString>& title, Reply reply);
    // Screen capture ("area", "fullscreen" or "window") and the clipboard
    // save; each answers once its clip is saved, or fails with why not
    // (cancelled, nothing on the clipboard, no screenshot tool).
    void capture(const QString& kind, Reply reply);
    void saveClipboard(Reply reply);

    // A collection is named by its object URI, its short id ("c12", as
    // `kovi collections` prints it) or its title (case aside); a title that
    // two collections share is refused with both listed. limit is clamped
    // to 1…50.
    void searchClips(const QString& query, const std::optional<QString>& collectionID,
                     std::optional<store::ClipKind> kind, int limit, Reply reply);
    IntentResult openClip(const QUuid& clipID);
    IntentResult openCollection(const QString& collectionID);
    IntentResult addToCollection(const QList<QUuid>& clipIDs, const QString& collectionID);
    // At most 50 tags of at most 100 bytes each; the work runs on a worker
    // and answers once saved.
    void addTags(const QList<QUuid>& clipIDs, const QStringList& tags, bool replace, Reply reply);
    // The collections whose title contains the text (all for a blank text).
    IntentResult listCollections(const QString& matching);

    // The extension a saved file gets in the inbox: its own, else the one of
    // its content type, made safe as every import makes a caller's extension
    // safe; "png" when nothing is left.
    static QString inboxExtension(const QString& fileName, const QString& preferredSuffixOfType);

private:
    struct WrittenFile {
        QString inboxPath;
    };
    // On a worker: the file, when it is a regular file of a kind the doors take, copied into the inbox.
    static std::optional<WrittenFile> writeToInbox(const QString& path, const QString& inbox);
    void importWritten(const QList<WrittenFile>& written, const Reply& reply);
    void answerSavedFiles(const QList<WrittenFile>& written, const Reply& reply);
    // The collection a reference names, or the answer that says why none.
    std::variant<store::ClipCollection*, IntentResult> findCollection(const QString& reference);

    IntentEnvironment m_env;
    // Saves not answered yet, answered when the service goes first.
    QHash<quint64, Reply> m_pendingSaves;
    struct TagOutcome {
        IntentResult result = IntentResult::fail(QStringLiteral("interrupted"),
                                                 QStringLiteral("Kovi stopped before the tags were saved."));
        QList<os::ObjectID> changed;
    };
    struct PendingTags {
        Reply reply;
        std::shared_ptr<TagOutcome> outcome;
    };
    // Tag changes not answered yet, answered when the service goes first.
    QHash<quint64, PendingTags> m_pendingTags;
    quint64 m_lastSave = 0;
    QThreadPool m_copyPool;
};

} // namespace kovi::integration
