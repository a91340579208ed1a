/*
 * Takes one screenshot from start to finish and reports how it ended. captureScreen picks a free
 * file path, reserves it in m_inFlight and starts the tool; the tool's callback queues
 * importCapturedScreenshot, which hands the file to the import function and deletes it afterwards.
 * A path stays reserved until its capture fails, is cancelled or is imported, which keeps
 * overlapping captures apart. Failures to launch go through failToStart, which tells the user, the
 * log and the caller.
 */
#include "ScreenCapture.h"

#include "CapturePill.h"
#include "ingest/ClipboardIntake.h"
#include "ingest/InboxDoor.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kovi::capture {

namespace {
constexpr const char* kLog = "screen-capture";
} // namespace

ScreenCapture::ScreenCapture(std::unique_ptr<ScreenshotTool> tool, ImportFile importFile, ShowPill showPill,
                             Clock& clock)
    : m_tool(std::move(tool)), m_importFile(std::move(importFile)), m_showPill(std::move(showPill)), m_clock(clock)
{
}

ScreenCapture::~ScreenCapture() = default;

// Also empty before the first capture, because newFilePath makes the folder on demand.
QString ScreenCapture::folder() const { return m_dir && m_dir->isValid() ? m_dir->path() : QString(); }

QString ScreenCapture::screenshotName(const QDateTime& moment)
{
    return ingest::timestampedTitle(QStringLiteral("Screenshot"), moment) + QStringLiteral(".png");
}

QString ScreenCapture::newFilePath()
{
    if (!m_dir) {
        // mkdtemp: a new folder of mode 0700 that only this process writes to.
        m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kovi-capture-XXXXXX"));
        if (!m_dir->isValid()) {
            KOVI_LOG_ERROR(kLog) << "cannot make the screenshot folder:" << m_dir->errorString();
            // Dropping the invalid object lets the next capture try to make the folder again.
            m_dir.reset();
            return {};
        }
    }
    const QString name = screenshotName(m_clock.now());
    // Cuts the four characters of ".png" so that a number can go before the extension: "Screenshot
    // 2026-03-03 at 09.05.07.png" is followed by "Screenshot 2026-03-03 at 09.05.07 2.png".
    const QString base = name.chopped(4);
    QString path = m_dir->filePath(name);
    // Captures started within one second take the next free name.
    for (int n = 2; m_inFlight.contains(path) || QFileInfo::exists(path); ++n)
        path = m_dir->filePath(QStringLiteral("%1 %2.png").arg(base).arg(n));
    return path;
}

void ScreenCapture::failToStart(const QString& why, const CaptureDone& done)
{
    KOVI_LOG_ERROR(kLog) << "screencapture failed to launch:" << log::redact(why);
    m_showPill(noToolMessage, QStringLiteral("exclamationmark.triangle"));
    // The answer to the command line says why.
    if (done)
        done(false, why.isEmpty() || why == noToolMessage ? noToolMessage : noToolMessage + QStringLiteral(": ") + why);
}

void ScreenCapture::captureScreen(CaptureMode mode, CaptureDone done)
{
    const QString path = newFilePath();
    if (path.isEmpty()) {
        if (done)
            done(false, notSavedMessage);
        return;
    }
    // Checked before the path is reserved, so there is no reservation to undo.
    if (!m_tool)
        return failToStart(noToolMessage, done);
    // Reserved before the tool runs: until the tool writes the file, the existence check in
    // newFilePath cannot see that the name is taken.
    m_inFlight.insert(path);
    QPointer<ScreenCapture> self(this);
    const Status started = m_tool->start(mode, path, [self, path, done](const Status& status) {
        if (!self)
            return;
        if (!status) {
            self->m_inFlight.remove(path);
            self->failToStart(status.error().description(), done);
            return;
        }
        // Leave the tool's callback before importing.
        QMetaObject::invokeMethod(self, [self, path, done] {
            if (self)
                self->importCapturedScreenshot(path, done);
        }, Qt::QueuedConnection);
    });
    if (!started) {
        m_inFlight.remove(path);
        failToStart(started.error().description(), done);
    }
}

void ScreenCapture::importCapturedScreenshot(const QString& path, const CaptureDone& done)
{
    const QFileInfo info(path);
    // The tool can report success without leaving an image, so the file itself decides whether
    // there was a capture.
    if (!info.exists() || !info.isFile() || info.size() <= 0) {
        // Cancelled in the tool, or the tool failed: nothing to import.
        QFile::remove(path);
        m_inFlight.remove(path);
        if (done)
            done(false, cancelledMessage);
        return;
    }
    QFuture<ingest::ImportOutcome> outcome = m_importFile(path);
    // Passing this as context runs the continuation in this object's thread, where it may touch
    // m_inFlight.
    outcome.then(this, [this, path, done](ingest::ImportOutcome result) {
        // The import has copied the file into the library (or failed).
        QFile::remove(path);
        m_inFlight.remove(path);
        const bool saved = result == ingest::ImportOutcome::saved;
        if (saved)
            m_showPill(savedMessage, QStringLiteral("checkmark.circle"));
        else
            m_showPill(notSavedMessage, QStringLiteral("xmark.circle"));
        if (done)
            done(saved, saved ? savedMessage : notSavedMessage);
        // Emitted last, when the file is gone and done has been called.
        Q_EMIT captureImported(saved);
    });
}

} // namespace kovi::capture
