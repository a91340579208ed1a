#pragma once
// The "Open with Kovi" door and `kovi add FILE…`: files the user hands to
// Kovi from another program are imported into the library, each by the import
// its extension chooses (video, document, else image). One request counts
// once as a use of a system capture door, whatever the number of files.
#include <QStringList>

namespace kovi::app {

class IngestDoorsRole;
class UpdatesAndTipsRole;

class ServiceProvider {
public:
    ServiceProvider(UpdatesAndTipsRole& tips, IngestDoorsRole& ingest) : m_tips(tips), m_ingest(ingest) {}

    // Imports the files of one request. Paths arrive from other processes,
    // so only absolute paths of readable regular files are imported, and an
    // image only when its header passes validation; others are logged,
    // skipped and, with refused, listed as "<path>: <why>". Returns how many
    // were handed to an import.
    int importFiles(const QStringList& paths, QStringList* refused = nullptr);

private:
    UpdatesAndTipsRole& m_tips;
    IngestDoorsRole& m_ingest;
};

} // namespace kovi::app
