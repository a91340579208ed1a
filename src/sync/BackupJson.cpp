// The JSON texts of a backup, written by hand so that the bytes are fixed:
// keys in ascending order, two-space indentation, " : " after keys, "\/" for
// slashes, non-ASCII text as UTF-8 and dates as whole-second UTC times.
#include "DataExport.h"

#include <QTimeZone>
#include <utility>
#include <vector>

namespace kovi::sync::DataExport {

namespace {

// Works on UTF-8 bytes: those of a multi-byte character are all 0x80 or above, so no escape below
// can hit one of them.
QByteArray quoted(const QString& text)
{
    QByteArray out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '/': out += "\\/"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                out += QByteArray("\\u00") + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
            else
                out += c;
        }
    }
    out += '"';
    return out;
}

// Milliseconds are cut, not rounded: 2024-05-01 10:30:15.900 at +02:00 becomes
// 2024-05-01T08:30:15Z. The single quotes in the format keep T and Z as plain letters.
QByteArray dateText(const QDateTime& date)
{
    return quoted(date.toTimeZone(QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")));
}

QByteArray indent(int level) { return QByteArray(level * 2, ' '); }

// level is that of the line the list starts on, which the caller has indented. At level 2 the
// items get six spaces and the closing bracket four.
QByteArray stringList(const QStringList& items, int level)
{
    if (items.isEmpty())
        return "[]";
    QByteArray out = "[\n";
    for (qsizetype i = 0; i < items.size(); ++i) {
        out += indent(level + 1) + quoted(items[i]);
        out += i + 1 < items.size() ? ",\n" : "\n";
    }
    return out + indent(level) + ']';
}

// Members already in ascending key order.
using Members = std::vector<std::pair<const char*, QByteArray>>;

// Member values must be finished JSON text, already indented for level + 1. Keys are written in
// the order given; nothing is sorted here.
QByteArray object(const Members& members, int level)
{
    if (members.empty())
        return "{}";
    QByteArray out = "{\n";
    for (size_t i = 0; i < members.size(); ++i) {
        out += indent(level + 1) + quoted(QString::fromLatin1(members[i].first)) + " : " + members[i].second;
        out += i + 1 < members.size() ? ",\n" : "\n";
    }
    return out + indent(level) + '}';
}

// A missing value leaves the key out, while an empty string is written as "".
void addText(Members& members, const char* key, const std::optional<QString>& value)
{
    if (value)
        members.emplace_back(key, quoted(*value));
}

// The order of these calls is the key order in the text, so a new field has to go in at its
// alphabetical place. Lists are written even when empty, as [].
QByteArray recordObject(const ClipRecord& r, int level)
{
    Members m;
    m.emplace_back("clipCollections", stringList(r.clipCollections, level + 1));
    if (r.createdAt)
        m.emplace_back("createdAt", dateText(*r.createdAt));
    addText(m, "documentFileName", r.documentFileName);
    addText(m, "fileName", r.fileName);
    addText(m, "id", r.id);
    addText(m, "imageHash", r.imageHash);
    addText(m, "note", r.note);
    addText(m, "ocrText", r.ocrText);
    m.emplace_back("palette", stringList(r.palette, level + 1));
    addText(m, "summary", r.summary);
    m.emplace_back("tags", stringList(r.tags, level + 1));
    addText(m, "title", r.title);
    addText(m, "videoFileName", r.videoFileName);
    return object(m, level);
}

} // namespace

QByteArray encodeRecords(const QList<ClipRecord>& records)
{
    if (records.isEmpty())
        return "[]";
    QByteArray out = "[\n";
    for (qsizetype i = 0; i < records.size(); ++i) {
        out += indent(1) + recordObject(records[i], 1);
        out += i + 1 < records.size() ? ",\n" : "\n";
    }
    return out + ']';
}

QByteArray encodeMetadata(const BackupMetadata& metadata)
{
    Members members{{"assetCount", QByteArray::number(metadata.assetCount)},
                    {"checksumAlgorithm", quoted(metadata.checksumAlgorithm)},
                    {"clipCount", QByteArray::number(metadata.clipCount)},
                    {"createdAt", dateText(metadata.createdAt)},
                    {"formatVersion", QByteArray::number(metadata.formatVersion)}};
    // The key is left out when no clip was skipped. It sorts after formatVersion, so appending it
    // last keeps the ascending order.
    if (!metadata.skippedClips.isEmpty()) {
        QByteArray list = "[\n";
        for (qsizetype i = 0; i < metadata.skippedClips.size(); ++i) {
            const SkippedClip& s = metadata.skippedClips[i];
            list += indent(2) + object({{"clip", quoted(s.clip)}, {"reason", quoted(s.reason)}}, 2);
            list += i + 1 < metadata.skippedClips.size() ? ",\n" : "\n";
        }
        members.emplace_back("skippedClips", list + indent(1) + ']');
    }
    return object(members, 0);
}

} // namespace kovi::sync::DataExport
