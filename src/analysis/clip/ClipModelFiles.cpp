/*
 * Builds the two manifests that the model installer downloads from, and the paths under which the
 * installed files are looked up. A path is the models directory, the model id and the entry's file
 * name; the id is shared through a constant, but the file name is spelled out in both places, so
 * renaming one means renaming the other.
 */
#include "ClipModelFiles.h"

#include <QDir>

namespace kovi::analysis {

ModelManifest clipWeightsManifest()
{
    // Size and digest belong to the file at exactly this revision, so the three change together.
    return ModelManifest{QString::fromLatin1(kClipWeightsModelId),
                         ModelHost::Hub,
                         QStringLiteral("apple/MobileCLIP-S0"),
                         QStringLiteral("71aa3e13dda93115871afbd017336535ba29886c"),
                         {ModelFileEntry{QStringLiteral("mobileclip_s0.pt"), 215'934'653,
                                         QStringLiteral("809b408eff74f8058843e86a1f92967097d42ba782450e85b8f4867b7f0ca0b7"),
                                         {}}}};
}

ModelManifest clipVocabularyManifest()
{
    return ModelManifest{QString::fromLatin1(kClipVocabularyModelId),
                         ModelHost::GitHubRaw,
                         QStringLiteral("openai/CLIP"),
                         QStringLiteral("d05afc436d78f1c48dc0dbf8e5980a9d471f35f6"),
                         {ModelFileEntry{QStringLiteral("clip/bpe_simple_vocab_16e6.txt.gz"), 1'356'917,
                                         QStringLiteral("924691ac288e54409236115652ad4aa250f48203de50a9e4722a6ecd48d6804a"),
                                         QStringLiteral("7b5088a527f720063f044eb928eee315f63b2fc0")}}};
}

std::vector<ModelManifest> clipManifests()
{
    return {clipWeightsManifest(), clipVocabularyManifest()};
}

QString modelsDirectory(const QString& storageRoot)
{
    return QDir(storageRoot).filePath(QStringLiteral("models"));
}

QString clipWeightsPath(const QString& modelsDir)
{
    return modelsDir + QLatin1Char('/') + QLatin1String(kClipWeightsModelId) + QStringLiteral("/mobileclip_s0.pt");
}

QString clipVocabularyPath(const QString& modelsDir)
{
    // The entry name has a folder of its own, so the file sits one level deeper than the weights:
    // clip-bpe-vocabulary/clip/ under the models directory.
    return modelsDir + QLatin1Char('/') + QLatin1String(kClipVocabularyModelId)
           + QStringLiteral("/clip/bpe_simple_vocab_16e6.txt.gz");
}

} // namespace kovi::analysis
