#include "WebDavListing.h"

#include "SyncNames.h"
#include "platform/SafePath.h"

#include <QDateTime>
#include <QUrl>
#include <QXmlStreamReader>
#include <algorithm>

namespace kovi::platform {

namespace {

enum class DavListingError { notWellFormed = 1 };
constexpr const char* errorDomain(DavListingError) { return "DavListing"; }

// The files and folders of a PROPFIND multistatus answer, by their decoded href.
struct DavEntry {
    QString href;
    bool collection = false;
    qint64 size = 0;
    QDateTime modified;
    QString etag;
    bool ok = true;
};

QList<DavEntry> parseMultistatus(const QByteArray& xml, bool* valid)
{
    QList<DavEntry> out;
    QXmlStreamReader reader(xml);
    DavEntry current;
    bool inResponse = false;
    const QString dav = QStringLiteral("DAV:");
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.namespaceUri() == dav) {
            const auto name = reader.name();
            if (name == QLatin1String("response")) {
                current = DavEntry{};
                inResponse = true;
            } else if (inResponse && name == QLatin1String("href")) {
                current.href = QUrl::fromPercentEncoding(reader.readElementText().trimmed().toUtf8());
            } else if (inResponse && name == QLatin1String("collection")) {
                current.collection = true;
            } else if (inResponse && name == QLatin1String("getcontentlength")) {
                current.size = reader.readElementText().trimmed().toLongLong();
            } else if (inResponse && name == QLatin1String("getetag")) {
                current.etag = reader.readElementText().trimmed();
            } else if (inResponse && name == QLatin1String("getlastmodified")) {
                current.modified = QDateTime::fromString(reader.readElementText().trimmed(), Qt::RFC2822Date);
            }
        } else if (reader.isEndElement() && reader.namespaceUri() == dav && reader.name() == QLatin1String("response")) {
            inResponse = false;
            out.append(current);
        }
    }
    *valid = !reader.hasError();
    return out;
}

QString lastComponent(QString href)
{
    while (href.endsWith(QLatin1Char('/')))
        href.chop(1);
    return href.section(QLatin1Char('/'), -1);
}


// The same path with or without trailing slashes.
bool samePath(QString a, QString b)
{
    while (a.endsWith(QLatin1Char('/')))
        a.chop(1);
    while (b.endsWith(QLatin1Char('/')))
        b.chop(1);
    return a == b;
}

} // namespace

Result<DavListing> readDavListing(const QByteArray& xml, const QString& ownPath, int depth)
{
    bool valid = false;
    const QList<DavEntry> entries = parseMultistatus(xml, &valid);
    if (!valid)
        return Error{DavListingError::notWellFormed, QStringLiteral("The listing is not well-formed XML.")};
    DavListing listing;
    listing.exists = true;
    for (const DavEntry& e : entries) {
        const QString entryPath = e.href.startsWith(QLatin1String("http")) ? QUrl(e.href).path() : e.href;
        if (samePath(entryPath, ownPath)) {
            listing.isFolder = e.collection;
            if (depth == 0 && !e.collection) {
                listing.files.append({lastComponent(entryPath), e.size, e.modified});
                listing.etag = e.etag;
            }
            continue;
        }
        const QString name = lastComponent(entryPath);
        if (name.isEmpty() || !isSafeFileName(name))
            continue;
        if (e.collection) {
            if (!name.startsWith(QLatin1Char('.')))
                listing.folders.append(name);
        } else if (isOwnTemporarySyncName(name)) {
            listing.temporaries.append({name, e.size, e.modified});
        } else if (!isTransientSyncName(name)) {
            listing.files.append({name, e.size, e.modified});
        }
    }
    std::sort(listing.files.begin(), listing.files.end(), [](const SyncEntry& a, const SyncEntry& b) { return a.name < b.name; });
    listing.folders.sort();
    return listing;
}

} // namespace kovi::platform
