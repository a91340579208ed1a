#pragma once
// What a downloadable model is made of: where its files come from (a pinned
// revision of one repository on an allowed host) and each file's exact size
// and digest. The rules here touch neither the network nor the disk.
#include "platform/Result.h"

#include <QString>
#include <QUrl>
#include <vector>

namespace kovi::analysis {

// Error codes of the domain "kovi.analysis.model".
enum class ModelError {
    InvalidManifest = 1,
    UnsafePath,
    Integrity,        // size or digest mismatch; the detail is the file's manifest path
    UnexpectedSize,   // the server announced or sent another size than the manifest's
    BadServerResponse,
    NoConnection,
    Cancelled,
    FileSystem,
    TransferFailed,
};
inline constexpr const char* kModelErrorDomain = "kovi.analysis.model";
constexpr const char* errorDomain(ModelError) { return kModelErrorDomain; }
Error modelError(ModelError code, const QString& detail = {});
inline bool isModelError(const Error& error, ModelError code) { return error.is(code); }

// Where a repository's files are fetched from.
enum class ModelHost {
    Hub,       // <hub>/<owner>/<name>/resolve/<revision>/<path>
    GitHubRaw, // <raw>/<owner>/<name>/<revision>/<path>
};

struct ModelFileEntry {
    QString path;   // "/"-separated, inside the model folder
    qint64 size = 0;
    QString sha256; // 64 lower-case hex digits, or empty
    QString gitOID; // 40 lower-case hex digits (git blob id), or empty
};

struct ModelManifest {
    QString id;       // the model folder's name inside the models folder
    ModelHost host = ModelHost::Hub;
    QString repo;     // "owner/name"
    QString revision; // 40 lower-case hex digits
    std::vector<ModelFileEntry> files;

    qint64 totalSize() const;
};

// The https origins of the two allowed hosts. Only their scheme and host are
// checked against each download address; tests point them at a loopback server.
struct ModelHosts {
    QUrl hub = QUrl(QStringLiteral("https://huggingface.co"));
    QUrl gitHubRaw = QUrl(QStringLiteral("https://raw.githubusercontent.com"));
};

inline constexpr int kMaxManifestFiles = 100;
inline constexpr qint64 kMaxModelFileSize = 5'000'000'000;
inline constexpr qint64 kMaxModelTotalSize = 8'000'000'000;

// InvalidManifest unless the revision, repo, paths, sizes and digests are
// well formed and the folder id is one safe path component.
Status validateManifest(const ModelManifest& manifest);

// The download address of one file; UnsafePath when it would leave https or
// the manifest's host.
Result<QUrl> downloadURL(const ModelManifest& manifest, const ModelFileEntry& entry, const ModelHosts& hosts);

} // namespace kovi::analysis
