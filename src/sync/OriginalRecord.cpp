/*
 * Maps a role and a clip to the names used in settings and on the target, and converts records to
 * and from JSON. Paths are derived from the role, the clip id and the digest alone, so a writer
 * and a reader reach the same place without sharing state. Writing does no checks; fromJson is
 * where file name, digest and size are validated.
 */
#include "OriginalRecord.h"

#include "platform/SafePath.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace kovi::sync {

namespace {

enum class RecordError { invalid = 1 };
constexpr const char* errorDomain(RecordError) { return "OriginalRecord"; }

QString prefixOf(OriginalSync::Role role)
{
    switch (role) {
    case OriginalSync::Role::image: return QStringLiteral("image-");
    case OriginalSync::Role::video: return QStringLiteral("video-");
    case OriginalSync::Role::document: return QStringLiteral("document-");
    }
    return {};
}

bool isHexDigest(const QString& text)
{
    if (text.size() != 64)
        return false;
    // Upper-case digits are refused because the digest's text becomes the blob's path, where "AB"
    // and "ab" would be two names for the same bytes.
    for (const QChar c : text)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    return true;
}

} // namespace

QString recordTypeOf(OriginalSync::Role role)
{
    switch (role) {
    case OriginalSync::Role::image: return QStringLiteral("ImageOriginal");
    case OriginalSync::Role::video: return QStringLiteral("VideoOriginal");
    case OriginalSync::Role::document: return QStringLiteral("DocumentOriginal");
    }
    return {};
}

SettingsKey uploadedListKey(OriginalSync::Role role)
{
    switch (role) {
    case OriginalSync::Role::image: return SettingsKey::UploadedImageIDs;
    case OriginalSync::Role::video: return SettingsKey::UploadedVideoIDs;
    case OriginalSync::Role::document: return SettingsKey::UploadedDocumentIDs;
    }
    return SettingsKey::UploadedImageIDs;
}

// QUuid writes lower-case text, so the upper-casing is needed for the canonical form. Ids are
// matched as text in the uploaded lists and in record paths; changing the form would orphan what
// is already stored.
QString clipIDText(const QUuid& clipID) { return clipID.toString(QUuid::WithoutBraces).toUpper(); }

QString recordNameOf(OriginalSync::Role role, const QUuid& clipID) { return prefixOf(role) + clipIDText(clipID); }

QString recordPathOf(OriginalSync::Role role, const QUuid& clipID)
{
    return QStringLiteral("originals/") + recordNameOf(role, clipID) + QStringLiteral(".json");
}

QString blobPathOf(const QString& sha256) { return QStringLiteral("blobs/sha256/") + sha256; }

QString OriginalRecord::blobPath() const { return blobPathOf(sha256); }

QByteArray OriginalRecord::toJson() const
{
    const QJsonObject o{{QStringLiteral("fileName"), fileName},
                        {QStringLiteral("sha256"), sha256},
                        {QStringLiteral("size"), size}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

Result<OriginalRecord> OriginalRecord::fromJson(const QByteArray& json)
{
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    // Well-formed JSON of another shape, such as an array, is refused too.
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return Error{RecordError::invalid, QStringLiteral("The original's record is not valid.")};
    const QJsonObject o = doc.object();
    OriginalRecord record;
    record.fileName = o.value(QStringLiteral("fileName")).toString();
    record.sha256 = o.value(QStringLiteral("sha256")).toString();
    const QJsonValue size = o.value(QStringLiteral("size"));
    // A whole number of bytes a file can hold; anything else (a fraction, or
    // beyond qint64, which the cast could not represent) is refused.
    constexpr double kLargestSize = 9.0e18;
    // A missing size or one given as text becomes -1 and is refused with the negative ones below.
    const double bytes = size.isDouble() ? size.toDouble() : -1;
    // The range is tested before the cast. 2048 and 0 pass, 12.5 differs from its floor of 12 and
    // gives -1, and 1e19 is above the limit and gives -1.
    record.size = bytes >= 0 && bytes <= kLargestSize && bytes == std::floor(bytes) ? qint64(bytes) : -1;
    // Absent fields read as empty strings, so a missing digest fails here on its length.
    if (!isSafeFileName(record.fileName) || !isHexDigest(record.sha256) || record.size < 0)
        return Error{RecordError::invalid, QStringLiteral("The original's record is not valid.")};
    return record;
}

} // namespace kovi::sync
