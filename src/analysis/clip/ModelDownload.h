#pragma once
// Downloading model files: one file over https into a partial file beside
// its destination (size cap enforced while bytes arrive, renamed into place
// only after the size and digest check over the whole file), and the whole
// install of one or more manifests (reuse of verified files, the marker
// written last). A transfer cut short keeps its partial file with the
// answer's validator (a strong ETag, else Last-Modified); the next attempt
// asks for the rest with Range and If-Range and appends it only when the
// server answers 206 for exactly that rest, otherwise it starts again.
// Blocking; run it on a worker thread.
#include "ModelFolder.h"
#include "ModelManifest.h"

#include <QString>
#include <atomic>
#include <functional>

namespace kovi::analysis {

struct DownloadOptions {
    ModelHosts hosts;
    QString caFile;          // trusted certificates (PEM); empty: the system's
    int maxRedirects = 10;   // every hop stays on https
    int connectTimeoutMs = 30'000;
    int stallTimeoutMs = 60'000; // a transfer that receives nothing for this long fails
};

// Bytes written so far for the current file.
using FileProgress = std::function<void(qint64 written)>;
// Progress is reported at most once per this many bytes, plus once at the end of a file.
inline constexpr qint64 kProgressStepBytes = 8'000'000;

// Fetches one file to `destination` and verifies it there, going on from a
// partial file an earlier attempt left. A transfer whose announced or
// received length exceeds what the entry's size leaves is stopped at once.
Status downloadModelFile(const QUrl& url, const ModelFileEntry& entry, const ModelFileRef& destination,
                         const DownloadOptions& options, const FileProgress& onProgress,
                         const std::atomic<bool>& cancelled);

// Received and total bytes over all manifests of one install.
using InstallProgress = std::function<void(qint64 received, qint64 total)>;

// Installs every manifest into "<modelsDir>/<id>": validates, removes the
// marker, keeps each present file of the right size and digest, downloads the
// rest, then writes the marker. Files verified before a failure stay.
Status installModels(const std::vector<ModelManifest>& manifests, const QString& modelsDir,
                     const DownloadOptions& options, const InstallProgress& onProgress,
                     const std::atomic<bool>& cancelled);

} // namespace kovi::analysis
