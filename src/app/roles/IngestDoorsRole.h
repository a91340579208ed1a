#pragma once
// The ingest doors the application entry opens: the inbox, files and the
// clipboard.
#include "AppTypes.h"

class QMimeData;

namespace kovi::app {

class IngestDoorsRole {
public:
    virtual ~IngestDoorsRole() = default;

    // Imports what lies in the inbox folder.
    virtual void processInbox() = 0;
    // Imports one file of the user's into the library (not awaited).
    virtual void importFile(ImportKind kind, const QString& path) = 0;
    virtual bool clipboardHasImportableContent(const QMimeData* data) = 0;
    virtual void importFromClipboard(const QMimeData* data) = 0;
};

} // namespace kovi::app
