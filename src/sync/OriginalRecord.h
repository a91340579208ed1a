#pragma once
// The form of originals on the sync target. A file's bytes are a
// content-addressed blob "blobs/sha256/<hex digest>"; each clip's original of
// a role is a small record file "originals/<role prefix><CLIP UUID>.json"
// that names the blob ({"fileName", "sha256", "size"}). Blobs are written
// before the records that name them, so a record never points at nothing
// that this machine wrote.
#include "OriginalSync.h"
#include "platform/Result.h"
#include "platform/SettingsKey.h"

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <array>

namespace kovi::sync {

inline constexpr std::array<OriginalSync::Role, 3> kAllRoles{OriginalSync::Role::image, OriginalSync::Role::video,
                                                              OriginalSync::Role::document};

// "ImageOriginal", "VideoOriginal", "DocumentOriginal": names the role in logs.
QString recordTypeOf(OriginalSync::Role role);
// The settings key of the role's list of uploaded clip ids.
SettingsKey uploadedListKey(OriginalSync::Role role);
// The canonical upper-case UUID text, without braces.
QString clipIDText(const QUuid& clipID);
// The role's prefix followed by the clip's id text: "image-<UUID>".
QString recordNameOf(OriginalSync::Role role, const QUuid& clipID);
// Where the record lives on the target.
QString recordPathOf(OriginalSync::Role role, const QUuid& clipID);

struct OriginalRecord {
    QString fileName;
    QString sha256; // lower-case hex, 64 characters
    qint64 size = 0;

    QString blobPath() const;
    QByteArray toJson() const;
    // Refuses records whose file name is not one path component, whose digest
    // is not 64 hex digits or whose size is negative.
    static Result<OriginalRecord> fromJson(const QByteArray& json);
};

QString blobPathOf(const QString& sha256);

} // namespace kovi::sync
