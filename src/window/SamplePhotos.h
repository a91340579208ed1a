#pragma once
// The sample photos the empty library offers until the first item is saved:
// JPEG resources of the application, one per name, in this order.
#include <QString>
#include <QStringList>

namespace kovi::window {

QStringList samplePhotoNames();
// The resource path of the sample (":/samples/<name>.jpg"); empty when the
// application holds no such resource.
QString samplePhotoPath(const QString& name);

} // namespace kovi::window
