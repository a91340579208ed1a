#pragma once
// Makes a clip's original local for whoever reads it (the AI-client tools,
// image prompts, the card menu's Copy, Quick Look, the clip detail, the
// collection and backup exports): the file in the storage
// root when it is there, else fetched from the sync target first. One owner
// and one queue for every reader; overlapping fetches of one file share one
// transfer. The answer comes on the GUI thread, where the clip is looked up
// again: when it was deleted meanwhile, the fetched file is removed and the
// answer is the clipDeleted error (readers on the window do nothing then).
// Every other failure says why.
#include "OriginalSync.h"
#include "platform/Result.h"

#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QUuid>
#include <functional>
#include <optional>

namespace kovi::os {
class Context;
}
namespace kovi::store {
class Clip;
}

namespace kovi::sync {

class OriginalTransfer;

// Codes of the domain "LocalOriginals".
enum class LocalOriginalsError { clipDeleted = 1, noFile, syncOff };
constexpr const char* errorDomain(LocalOriginalsError) { return "LocalOriginals"; }

class LocalOriginals : public QObject {
    Q_OBJECT
public:
    enum class Want {
        image,           // the image file
        videoOrDocument, // the video file, else the document file
        shown,           // what a viewer shows: the video, else the document, else the image
    };

    using Done = std::function<void(const Result<QString>& path)>;

    LocalOriginals(OriginalTransfer& transfer, os::Context& mainContext, QString storageRoot, QObject* parent = nullptr);
    ~LocalOriginals() override;

    // GUI thread. done gets the local path or the reason, on the GUI thread:
    // at once when nothing needs fetching, else after the fetch; never when
    // receiver (required) went meanwhile.
    void ensureLocal(const QUuid& clipID, Want want, QObject* receiver, Done done);
    // The same for one named file of the clip, for readers that know which
    // files they want (the detail view, exports).
    void ensureFile(const QUuid& clipID, OriginalSync::Role role, const QString& fileName, QObject* receiver,
                    Done done);
    // The file a reader of that kind wants, and its role; none when the clip names none.
    static std::optional<std::pair<OriginalSync::Role, QString>> fileOf(const store::Clip& clip, Want want);
    // The path in the storage root when the file is there now.
    std::optional<QString> localPath(const QString& fileName) const;
    // Whether a missing original can come: a transport exists and sync is on.
    bool canFetch() const;

    // Waits for the queue (tests and teardown).
    void waitForIdle() { m_pool.waitForDone(); }

signals:
    // An original that could not be fetched when asked arrived later (the
    // transfer tries again until its record reaches the target).
    void originalArrived(const QUuid& clipID);

private:
    void arrived(const QUuid& clipID, const Result<QString>& placed, const QPointer<QObject>& receiver,
                 const Done& done);

    OriginalTransfer& m_transfer;
    os::Context& m_context;
    const QString m_root;
    QThreadPool m_pool;
};

} // namespace kovi::sync
