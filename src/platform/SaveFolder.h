#pragma once
// Where a save dialog starts: the user's Downloads folder as the XDG user
// directories name it, or the home folder when that folder does not exist
// (a dialog pointed at a missing folder shows some other folder's files).
#include <QString>
#include <QUrl>

namespace kovi {

QString saveFolder();
// The folder as the file URL a dialog's currentFolder takes.
QUrl saveFolderURL();

} // namespace kovi
