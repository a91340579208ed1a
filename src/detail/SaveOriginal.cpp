/*
 * Saving a clip's original takes two calls: planSave turns the clip into either a request or a
 * failure text, and writeCopy carries out that request at a target path. Both report failure as
 * text to show rather than by throwing. The copy goes through a QSaveFile, so the target changes
 * at commit and not while bytes are still arriving.
 */
#include "SaveOriginal.h"

#include "DetailRules.h"
#include "store/Persistence.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace kovi::detail {

SavePlan planSave(const store::Clip& clip, const os::Context& context)
{
    SavePlan plan;
    const auto name = clip.originalFileName();
    if (!name) {
        plan.failure = QStringLiteral("Nothing to save");
        return plan;
    }
    const QString word = kindWord(clip);
    const auto source = store::fileInStorageRoot(*name, context);
    if (!source || !QFileInfo(*source).isFile()) {
        plan.failure = QStringLiteral("Couldn't save ") + word;
        return plan;
    }
    plan.request = SaveRequest{*source, suggestedSaveName(clip.title(), word, *name), word};
    return plan;
}

namespace {

bool insideLibrary(const QString& target, const QString& storageRoot)
{
    // Canonical paths resolve symlinks and dots, and are empty for a path that doesn't exist. The
    // target's folder is resolved because the target itself may not exist yet.
    const QString root = QFileInfo(storageRoot).canonicalFilePath();
    const QString folder = QFileInfo(QFileInfo(target).absolutePath()).canonicalFilePath();
    if (root.isEmpty() || folder.isEmpty())
        return false;
    // The added slash keeps siblings apart: with root /a/lib, /a/lib/x counts as inside and
    // /a/library does not.
    return folder == root || folder.startsWith(root + QLatin1Char('/'));
}

bool copyInto(QSaveFile& out, const QString& source)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QByteArray chunk;
    while (!(chunk = in.read(1 << 20)).isEmpty())
        if (out.write(chunk) != chunk.size())
            return false;
    // An empty chunk means end of file or a read error, so the error state decides.
    return in.error() == QFileDevice::NoError;
}

} // namespace

QString writeCopy(const SaveRequest& request, const QString& target, const QString& storageRoot)
{
    if (insideLibrary(target, storageRoot))
        return QStringLiteral("Choose a folder outside the library");
    QSaveFile out(target);
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly) || !copyInto(out, request.source)) {
        out.cancelWriting();
        return QStringLiteral("Couldn't save");
    }
    if (!out.commit())
        return QStringLiteral("Couldn't save");
    return QStringLiteral("Saved ") + request.kindWord;
}

} // namespace kovi::detail
