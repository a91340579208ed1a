#pragma once
// The "Open with Kovi" door, `kovi add FILE…` and the file chooser: files the
// user hands to Kovi are imported into the library through ingest's one
// entry for files, which decides what it takes. One request counts once as a
// use of a system capture door, whatever the number of files.
#include "ingest/ImportReport.h"
#include "platform/objectstore/ObjectID.h"

#include <QStringList>
#include <functional>
#include <optional>

namespace kovi::app {

class IngestDoorsRole;
class UpdatesAndTipsRole;

class ServiceProvider {
public:
    ServiceProvider(UpdatesAndTipsRole& tips, IngestDoorsRole& ingest) : m_tips(tips), m_ingest(ingest) {}

    // Imports the files of one request, each clip saved into the collection
    // when one is named. done, when given, gets the report once every import
    // has ended: the files saved, and each one refused as "<path>: <why>".
    void importFiles(const QStringList& paths, const std::optional<os::ObjectID>& collection = std::nullopt,
                     std::function<void(const ingest::ImportReport&)> done = {});

private:
    UpdatesAndTipsRole& m_tips;
    IngestDoorsRole& m_ingest;
};

} // namespace kovi::app
