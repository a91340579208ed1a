/*
 * Tries two places relative to the running executable and falls back to buildPath, which is
 * returned without a check that a file is there.
 */
#include "ModuleFile.h"

#include <QFileInfo>

namespace kovi {

QString moduleFilePath(const QString& fileName, const QString& buildPath)
{
    // The kernel's link names the running binary itself, whatever the current folder or the
    // command line.
    const QString executableFolder =
        QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
    const QString beside = executableFolder + QLatin1Char('/') + fileName;
    if (QFileInfo(beside).isFile())
        return beside;
    const QString installed = QFileInfo(executableFolder + QLatin1Char('/') + QStringLiteral(KOVI_MODULES_FROM_BINDIR)
                                        + QLatin1Char('/') + fileName)
                                  .absoluteFilePath();
    if (QFileInfo(installed).isFile())
        return installed;
    return buildPath;
}

} // namespace kovi
