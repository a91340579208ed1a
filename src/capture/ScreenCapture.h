#pragma once
// Screen capture into the library: runs the desktop's screenshot tool, which
// writes a PNG into a private 0700 folder of this process, imports the file
// when the tool has ended, removes it, and confirms with the capture pill.
// A cancelled capture (no file, or an empty one) ends silently.
#include "ingest/IngestPipeline.h"
#include "platform/ScreenshotTool.h"
#include "platform/Clock.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QSet>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace kovi::capture {

class ScreenCapture : public QObject {
    Q_OBJECT
public:
    // Imports a screenshot file; yields the import's outcome.
    using ImportFile = std::function<QFuture<ingest::ImportOutcome>(const QString& path)>;
    using ShowPill = std::function<void(const QString& message, const QString& systemImage)>;

    ScreenCapture(std::unique_ptr<ScreenshotTool> tool, ImportFile importFile, ShowPill showPill,
                  Clock& clock);
    ~ScreenCapture() override;

    // Starts a capture; returns once the tool has been started (or could not
    // be). Several captures may run at once, each with its own file. done (if
    // any) hears how this capture ended: saved, cancelled or failed.
    void captureScreen(CaptureMode mode, CaptureDone done = {});

    // The private folder the tool writes into (empty when it could not be made).
    QString folder() const;
    // "Screenshot 2026-03-03 at 09.05.07.png" for a moment in local time.
    static QString screenshotName(const QDateTime& moment);

    static inline const QString savedMessage = QStringLiteral("Screenshot saved to Kovi");
    static inline const QString notSavedMessage = QStringLiteral("Screenshot not saved");
    static inline const QString noToolMessage = QStringLiteral("No screenshot tool available");
    static inline const QString cancelledMessage = QStringLiteral("No screenshot was taken");

Q_SIGNALS:
    // After a capture's import has ended (tests and callers that wait).
    void captureImported(bool saved);

private:
    QString newFilePath();
    void importCapturedScreenshot(const QString& path, const CaptureDone& done);
    void failToStart(const QString& why, const CaptureDone& done);

    std::unique_ptr<ScreenshotTool> m_tool;
    ImportFile m_importFile;
    ShowPill m_showPill;
    Clock& m_clock;
    std::unique_ptr<QTemporaryDir> m_dir;
    QSet<QString> m_inFlight;
};

} // namespace kovi::capture
