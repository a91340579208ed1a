#pragma once
// The ingest doors the application entry opens: the inbox, files and the
// clipboard.
#include "AppTypes.h"
#include "ingest/ImportReport.h"
#include "platform/objectstore/ObjectID.h"

#include <QStringList>
#include <functional>
#include <optional>

class QMimeData;

namespace kovi::app {

class IngestDoorsRole {
public:
    virtual ~IngestDoorsRole() = default;

    // Imports what lies in the inbox folder; finishedNames are files there
    // whose writer has just closed them or that a rename moved in.
    virtual void processInbox(const QStringList& finishedNames = {}) = 0;
    // Imports files of the user's into the library, each clip saved with the
    // collection when one is named; done, when given, gets the report on the
    // GUI thread once every import has ended.
    virtual void importFiles(const QStringList& paths, const std::optional<os::ObjectID>& collection,
                             std::function<void(const ingest::ImportReport&)> done) = 0;
    virtual bool clipboardHasImportableContent(const QMimeData* data) = 0;
    virtual void importFromClipboard(const QMimeData* data) = 0;
};

} // namespace kovi::app
