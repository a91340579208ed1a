#pragma once
// The CLIP model files of a benchmark: a random-weight checkpoint of the real
// shapes (same cost as the published weights), written once into a fixture
// folder, and its installation into "<storage>/models" as a finished
// download leaves it (pinned markers, a small vocabulary).
#include "analysis/clip/ClipModelFiles.h"
#include "analysis/clip/ClipTorchModule.h"
#include "analysis/clip/ModelFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <zlib.h>

namespace kovi::bench {

// The checkpoint in dir, written when missing; empty when it cannot be made.
inline QString randomClipCheckpoint(const QString& dir)
{
    const QString weights = QDir(dir).filePath(QStringLiteral("random-mobileclip_s0.pt"));
    if (QFile::exists(weights))
        return weights;
    std::fprintf(stderr, "writing a random-weight checkpoint\n");
    QString error;
    const auto module = analysis::ClipTorchModule::open(analysis::ClipTorchModule::defaultPath(), &error);
    if (!module || !module->backend().writeRandomCheckpoint(weights, 1, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return {};
    }
    return weights;
}

inline bool installClipModel(const QString& storage, const QString& weights)
{
    using namespace analysis;
    const QString models = modelsDirectory(storage);
    for (const auto& manifest : clipManifests()) {
        auto folder = ModelFolder::open(models, manifest.id);
        if (!folder.ok() || !folder.value().destination(manifest.files[0]).ok()
            || !folder.value().writeMarker(manifest.revision).ok())
            return false;
    }
    if (!QFile::link(QFileInfo(weights).absoluteFilePath(), clipWeightsPath(models)))
        return false;
    gzFile vocab = gzopen(QFile::encodeName(clipVocabularyPath(models)).constData(), "wb");
    if (!vocab)
        return false;
    QByteArray merges = "#version: 0.2\n";
    for (const char* m : {"t h", "th e</w>", "o f</w>", "c a", "ca t</w>", "d o", "do g</w>", "p h", "ph o", "pho to</w>"})
        merges += QByteArray(m) + '\n';
    gzwrite(vocab, merges.constData(), unsigned(merges.size()));
    gzclose(vocab);
    return true;
}

} // namespace kovi::bench
