#pragma once
// The downloadable vision-language models: each entry's files (the weights
// and the vision projector, both GGUF) pinned to one revision with their
// sizes and digests, and which of them is installed.
#include "analysis/clip/ModelManifest.h"

#include <QString>
#include <optional>
#include <vector>

namespace kovi::analysis {

struct ModelSpec {
    QString id;             // also the model folder's name and the clip's "taggedBy"
    QString displayName;
    QString approxSizeText; // shown to the person
    ModelManifest manifest; // files[0]: weights, files[1]: vision projector

    QString weightsFile() const { return manifest.files.at(0).path; }
    QString projectorFile() const { return manifest.files.at(1).path; }
    bool operator==(const ModelSpec& other) const { return id == other.id; }
};

// The default first, then the older model (still used when installed).
const std::vector<ModelSpec>& modelCatalogue();
const ModelSpec& defaultModelSpec();
std::optional<ModelSpec> modelSpec(const QString& id);

// The ".complete" marker exists in "<modelsDir>/<id>".
bool isSpecInstalled(const ModelSpec& spec, const QString& modelsDir);

// The model analysis uses: none while the system model is preferred, else
// the default when installed, else the first installed one of the catalogue.
std::optional<ModelSpec> installedModelSpec(const QString& modelsDir, bool prefersSystemModel);

} // namespace kovi::analysis
