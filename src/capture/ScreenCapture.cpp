#include "ScreenCapture.h"

#include "CapturePill.h"
#include "ingest/ClipboardIntake.h"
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

QString ScreenCapture::folder() const { return m_dir && m_dir->isValid() ? m_dir->path() : QString(); }

QString ScreenCapture::screenshotName(const QDateTime& moment)
{
    return QStringLiteral("Screenshot ") + moment.toLocalTime().toString(QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss"))
        + QStringLiteral(".png");
}

QString ScreenCapture::newFilePath()
{
    if (!m_dir) {
        // mkdtemp: a new folder of mode 0700 that only this process writes to.
        m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kovi-capture-XXXXXX"));
        if (!m_dir->isValid()) {
            KOVI_LOG_ERROR(kLog) << "cannot make the screenshot folder:" << m_dir->errorString();
            m_dir.reset();
            return {};
        }
    }
    const QString name = screenshotName(m_clock.now());
    const QString base = name.chopped(4);
    QString path = m_dir->filePath(name);
    // Captures started within one second take the next free name.
    for (int n = 2; m_inFlight.contains(path) || QFileInfo::exists(path); ++n)
        path = m_dir->filePath(QStringLiteral("%1 %2.png").arg(base).arg(n));
    return path;
}

void ScreenCapture::captureScreen(CaptureMode mode)
{
    const QString path = newFilePath();
    if (path.isEmpty())
        return;
    if (!m_tool) {
        KOVI_LOG_ERROR(kLog) << "screencapture failed to launch:" << noToolMessage;
        m_showPill(noToolMessage, QStringLiteral("exclamationmark.triangle"));
        return;
    }
    m_inFlight.insert(path);
    QPointer<ScreenCapture> self(this);
    const Status started = m_tool->start(mode, path, [self, path](const Status& status) {
        if (!self)
            return;
        if (!status) {
            self->m_inFlight.remove(path);
            KOVI_LOG_ERROR(kLog) << "screencapture failed to launch:" << log::redact(status.error().description());
            self->m_showPill(noToolMessage, QStringLiteral("exclamationmark.triangle"));
            return;
        }
        // Leave the tool's callback before importing.
        QMetaObject::invokeMethod(self, [self, path] {
            if (self)
                self->importCapturedScreenshot(path);
        }, Qt::QueuedConnection);
    });
    if (!started) {
        m_inFlight.remove(path);
        KOVI_LOG_ERROR(kLog) << "screencapture failed to launch:" << log::redact(started.error().description());
        m_showPill(noToolMessage, QStringLiteral("exclamationmark.triangle"));
    }
}

void ScreenCapture::importCapturedScreenshot(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile() || info.size() <= 0) {
        // Cancelled in the tool, or the tool failed: nothing to import.
        QFile::remove(path);
        m_inFlight.remove(path);
        return;
    }
    QFuture<ingest::ImportOutcome> outcome = m_importFile(path);
    outcome.then(this, [this, path](ingest::ImportOutcome result) {
        // The import has copied the file into the library (or failed).
        QFile::remove(path);
        m_inFlight.remove(path);
        const bool saved = result == ingest::ImportOutcome::saved;
        if (saved)
            m_showPill(savedMessage, QStringLiteral("checkmark.circle"));
        else
            m_showPill(notSavedMessage, QStringLiteral("xmark.circle"));
        Q_EMIT captureImported(saved);
    });
}

} // namespace kovi::capture
