#pragma once
// The pinned files of the CLIP encoders and where they live once installed:
// the MobileCLIP-S0 weights from the Hub and the CLIP merges file from the
// GitHub repository that published it, each in its own model folder.
#include "ModelManifest.h"

#include <QString>
#include <vector>

namespace kovi::analysis {

inline constexpr char kClipWeightsModelId[] = "mobileclip-s0";
inline constexpr char kClipVocabularyModelId[] = "clip-bpe-vocabulary";

ModelManifest clipWeightsManifest();
ModelManifest clipVocabularyManifest();
std::vector<ModelManifest> clipManifests();

// "<storageRoot>/models"
QString modelsDirectory(const QString& storageRoot);
QString clipWeightsPath(const QString& modelsDir);
QString clipVocabularyPath(const QString& modelsDir);

} // namespace kovi::analysis
