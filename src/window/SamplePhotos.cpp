/*
 * Lists the sample names and turns one of them into its resource path, checking the name against
 * the list before looking for the resource.
 */
#include "SamplePhotos.h"

#include <QFile>

namespace kovi::window {

QStringList samplePhotoNames()
{
    return {QStringLiteral("Workspace Moodboard"), QStringLiteral("Highland Sunrise"),
            QStringLiteral("Colorful Facade")};
}

QString samplePhotoPath(const QString& name)
{
    if (!samplePhotoNames().contains(name))
        return {};
    const QString path = QStringLiteral(":/samples/") + name + QStringLiteral(".jpg");
    return QFile::exists(path) ? path : QString();
}

} // namespace kovi::window
