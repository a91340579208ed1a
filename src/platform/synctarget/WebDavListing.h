#pragma once
// A WebDAV server's answer to PROPFIND (a 207 multistatus) as a sync target's
// listing: what the server writes is outside input, read with a bounded XML
// reader and checked name by name.
#include "SyncTarget.h"
#include "platform/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace kovi::platform {

struct DavListing {
    QList<SyncEntry> files;        // sorted by name
    QStringList folders;           // sorted; hidden ones left out
    QList<SyncEntry> temporaries;  // our own cut-short writes
    QString etag;                  // of the file a depth-0 listing names
    bool exists = false;
    bool isFolder = false;
};

// An HTTP date (getlastmodified, Last-Modified) in UTC; invalid when it is none.
QDateTime parseHttpDate(const QString& text);

// The listing of ownPath (the decoded path that was asked for) at the given
// depth. Entries whose names are not plain file names are left out; an
// answer that is not well-formed XML is an error.
Result<DavListing> readDavListing(const QByteArray& xml, const QString& ownPath, int depth);

} // namespace kovi::platform
