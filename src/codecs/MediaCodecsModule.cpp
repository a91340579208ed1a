/*
 * Finds the media codecs library on disk, resolves its one entry function and keeps the table that
 * function returns. The work is done once, inside the static initialiser of mediaCodecs(), and its
 * outcome stands until the process ends: after a failure the null is kept and no later call tries
 * again.
 */
#include "MediaCodecsModule.h"

#include "MediaCodecs.h"

#include "platform/Log.h"
#include "platform/ModuleFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLibrary>
#include <QThread>

namespace kovi::codecs {

namespace {

const MediaCodecs* load()
{
    const QString path = mediaCodecsPath();
    // Only an absolute path: QLibrary would search the loader's path otherwise.
    if (!QFileInfo(path).isAbsolute() || !QFileInfo(path).isFile()) {
        KOVI_LOG_ERROR("media") << "the media codecs module" << path << "is missing; no image or video is decoded";
        return nullptr;
    }
    QElapsedTimer timer;
    timer.start();
    // Never unloaded: the codec libraries keep threads and caches of their own.
    auto* library = new QLibrary(QFileInfo(path).absoluteFilePath());
    // resolve() loads the library if needed and gives null when the file or the symbol cannot be
    // had.
    const auto entry = reinterpret_cast<MediaCodecsEntry>(library->resolve(kMediaCodecsEntryName));
    const MediaCodecs* codecs = entry ? entry() : nullptr;
    if (!codecs) {
        KOVI_LOG_ERROR("media") << "the media codecs module did not load; no image or video is decoded:"
                                << library->errorString();
        // Deleted only after the log line, which still reads its errorString().
        delete library;
        return nullptr;
    }
    // The size is read before the table is known to match, so that field must keep its offset
    // between builds.
    if (codecs->size != sizeof(MediaCodecs)) {
        KOVI_LOG_ERROR("media") << "the media codecs module" << path << "is from another build; no image or video is decoded";
        return nullptr;
    }
    const bool onGuiThread = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    KOVI_LOG_INFO("media") << "loaded the media codecs module in" << timer.elapsed() << "ms"
                           << (onGuiThread ? "on the GUI thread" : "on a worker thread");
    return codecs;
}

} // namespace

QString mediaCodecsPath()
{
    return moduleFilePath(QLatin1String(kMediaCodecsFileName), QStringLiteral(KOVI_MEDIA_CODECS_BUILD_PATH));
}

const MediaCodecs* mediaCodecs()
{
    static const MediaCodecs* const codecs = load(); // once per process, thread-safe
    return codecs;
}

} // namespace kovi::codecs
