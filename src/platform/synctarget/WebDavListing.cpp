/*
 * Turns a PROPFIND answer into a DavListing in two passes: parseMultistatus collects one DavEntry
 * per response element, then readDavListing sorts the entries by name into files, folders and the
 * target's own temporaries. The entry for the asked path only tells what that path is, except at
 * depth 0, where a file's own entry is the result. Dates go through parseHttpDate, which picks the
 * form by the number of space-separated parts and gives an invalid date for what it cannot read.
 */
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

// "HH:MM:SS" of an HTTP date; a leap second reads as the second before it.
QTime httpTime(QStringView text)
{
    // The size is tested first, because the look at positions 2 and 5 needs a text that long.
    // Hours and minutes are left to QTime, which is invalid for 25:00:00.
    if (text.size() != 8 || text[2] != QLatin1Char(':') || text[5] != QLatin1Char(':'))
        return {};
    bool okH = false, okM = false, okS = false;
    const int h = text.mid(0, 2).toInt(&okH), m = text.mid(3, 2).toInt(&okM), s = text.mid(6, 2).toInt(&okS);
    if (!okH || !okM || !okS || s > 60)
        return {};
    return QTime(h, m, std::min(s, 59));
}

// Returns 1 to 12, or 0 for an unknown name. Case counts, so "nov" gives 0.
int httpMonth(QStringView name)
{
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; ++i)
        if (name == QLatin1String(kMonths[i]))
            return i + 1;
    return 0;
}

bool isDayName(QStringView name, bool full)
{
    static constexpr const char* kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static constexpr const char* kFullDays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
    for (int i = 0; i < 7; ++i)
        if (name == QLatin1String(full ? kFullDays[i] : kDays[i]))
            return true;
    return false;
}

// Takes digits only and returns -1 for anything else, so no sign gets through: "-6" has a fitting
// length of two but gives -1, not -6.
int httpNumber(QStringView text, int digitsMin, int digitsMax)
{
    if (text.size() < digitsMin || text.size() > digitsMax)
        return -1;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
    return text.toInt();
}

// Checks the ranges its callers leave open: 31 February or an invalid time gives an invalid date
// rather than a shifted one.
QDateTime utcAt(int year, int month, int day, QTime time)
{
    const QDate date(year, month, day);
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::UTC);
}

} // namespace

// The three forms of RFC 9110 section 5.6.7: IMF-fixdate ("Sun, 06 Nov 1994
// 08:49:37 GMT"), the obsolete RFC 850 form ("Sunday, 06-Nov-94 08:49:37 GMT")
// and asctime's ("Sun Nov  6 08:49:37 1994"), all in UTC; anything else a
// server may send that Qt reads as an RFC 2822 date ("… +0000") as well.
QDateTime parseHttpDate(const QString& text)
{
    // Runs of spaces count as one, which asctime's padded day needs: "Sun Nov  6 08:49:37 1994"
    // splits into five parts, not six.
    const QList<QStringView> parts = QStringView(text).trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() == 6 && parts[0].endsWith(QLatin1Char(',')) && isDayName(parts[0].chopped(1), false)
        && parts[5] == QLatin1String("GMT")) {
        const int day = httpNumber(parts[1], 2, 2), month = httpMonth(parts[2]), year = httpNumber(parts[3], 4, 4);
        if (day > 0 && month > 0 && year >= 0)
            return utcAt(year, month, day, httpTime(parts[4]));
        // The form is settled by now, so a bad field makes the date invalid instead of leaving it
        // to Qt's parser below.
        return {};
    }
    if (parts.size() == 4 && parts[0].endsWith(QLatin1Char(',')) && isDayName(parts[0].chopped(1), true)
        && parts[3] == QLatin1String("GMT")) {
        const QList<QStringView> date = parts[1].split(QLatin1Char('-'));
        if (date.size() != 3)
            return {};
        const int day = httpNumber(date[0], 2, 2), month = httpMonth(date[1]), yy = httpNumber(date[2], 2, 2);
        if (day <= 0 || month <= 0 || yy < 0)
            return {};
        // A two-digit year more than 50 years ahead is the latest such year past.
        const int thisYear = QDate::currentDate().year();
        // Read in 2030, "94" first gives 2094, which is past 2080 and becomes 1994, while "80"
        // gives 2080 and stays.
        int year = thisYear - thisYear % 100 + yy;
        if (year > thisYear + 50)
            year -= 100;
        return utcAt(year, month, day, httpTime(parts[2]));
    }
    if (parts.size() == 5 && isDayName(parts[0], false)) {
        const int month = httpMonth(parts[1]), day = httpNumber(parts[2], 1, 2), year = httpNumber(parts[4], 4, 4);
        if (day > 0 && month > 0 && year >= 0)
            return utcAt(year, month, day, httpTime(parts[3]));
        return {};
    }
    const QDateTime other = QDateTime::fromString(text.trimmed(), Qt::RFC2822Date);
    // An offset is converted, not dropped: 10:00 +0200 becomes 08:00 UTC.
    return other.isValid() ? other.toUTC() : QDateTime();
}

namespace {

// The files and folders of a PROPFIND multistatus answer, by their decoded href.
struct DavEntry {
    QString href;
    bool collection = false;
    qint64 size = 0;
    QDateTime modified;
    QString etag;
    bool ok = true;
};

// Elements are matched by namespace and local name, so the server's choice of prefix does not
// matter. An entry is added at its closing tag. After an XML error the entries read so far are
// still returned, and the caller must look at valid before using them.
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
                // Starting afresh keeps the size, date or tag of the previous entry out of one
                // that lacks them, such as a folder without a length.
                current = DavEntry{};
                inResponse = true;
            } else if (inResponse && name == QLatin1String("href")) {
                // Decoded here because ownPath, which it is compared with, is decoded as well:
                // "a%20b" becomes "a b".
                current.href = QUrl::fromPercentEncoding(reader.readElementText().trimmed().toUtf8());
            } else if (inResponse && name == QLatin1String("collection")) {
                current.collection = true;
            } else if (inResponse && name == QLatin1String("getcontentlength")) {
                current.size = reader.readElementText().trimmed().toLongLong();
            } else if (inResponse && name == QLatin1String("getetag")) {
                current.etag = reader.readElementText().trimmed();
            } else if (inResponse && name == QLatin1String("getlastmodified")) {
                current.modified = parseHttpDate(reader.readElementText());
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
    // A folder's href may end in a slash: "/dav/notes/" gives "notes". For "/" nothing is left,
    // and the caller skips the empty name.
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
            // The asked path is part of its own answer and must not show up as its own child. At
            // depth 0 a file becomes the single item of files, which is where stat and changeMark
            // look for it.
            listing.isFolder = e.collection;
            if (depth == 0 && !e.collection) {
                listing.files.append({lastComponent(entryPath), e.size, e.modified});
                listing.etag = e.etag;
            }
            continue;
        }
        const QString name = lastComponent(entryPath);
        // Callers join these names into further paths, so a name that fails the check is left out
        // without failing the whole listing.
        if (name.isEmpty() || !isSafeFileName(name))
            continue;
        if (e.collection) {
            if (!name.startsWith(QLatin1Char('.')))
                listing.folders.append(name);
        } else if (isOwnTemporarySyncName(name)) {
            // This case must stay ahead of isTransientSyncName, which is true for these names too
            // and would hide them from the removal of stale temporaries.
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
