/*
 * Holds a fixed, ordered list of model descriptions and answers lookups over it. The list is built
 * on first use, and the searches walk it from the front, so its order decides both the default and
 * which of several installed models wins. Whether a model is installed is asked of the models
 * folder on each call and not remembered here.
 */
#include "ModelCatalogue.h"

#include "analysis/clip/ModelFolder.h"

namespace kovi::analysis {

namespace {

ModelSpec makeSpec(const char* id, const char* name, const char* repo, const char* revision,
                   std::vector<ModelFileEntry> files)
{
    ModelSpec spec;
    spec.id = QString::fromLatin1(id);
    spec.displayName = QString::fromLatin1(name);
    // One text fits both entries: 3,032,091,584 + 366,894,560 = 3,398,986,144 bytes and
    // 2,526,080,992 + 851,251,744 = 3,377,332,736 bytes. An entry of another size needs this to
    // become a parameter.
    spec.approxSizeText = QStringLiteral("~3.4 GB");
    spec.manifest.id = spec.id;
    spec.manifest.host = ModelHost::Hub;
    spec.manifest.repo = QString::fromLatin1(repo);
    spec.manifest.revision = QString::fromLatin1(revision);
    spec.manifest.files = std::move(files);
    return spec;
}

ModelFileEntry file(const char* path, qint64 size, const char* sha256)
{
    return ModelFileEntry{QString::fromLatin1(path), size, QString::fromLatin1(sha256), QString()};
}

std::vector<ModelSpec> buildCatalogue()
{
    return {
        makeSpec("qwen3.5-4b", "Qwen3.5 4B", "ggml-org/Qwen3.5-4B-GGUF", "8d43d974efc48399cb58957ad49c8b26bf5a109c",
                 {file("Qwen3.5-4B-Q4_K_M.gguf", 3'032'091'584,
                       "217002fa8008ef4fc6d548353a3aebef055a96e6ff8e0e2c0953ef8254a89c14"),
                  file("mmproj-Qwen3.5-4B-Q8_0.gguf", 366'894'560,
                       "5a5ba634d46f9888599963bfc52194eadf099e1efdbee46d71957d911cf62654")}),
        makeSpec("gemma-3-4b-it-qat-4bit", "Gemma 3 4B", "ggml-org/gemma-3-4b-it-qat-GGUF",
                 "bbcac0d065076c47042838c0675c602411b0dd4c",
                 {file("gemma-3-4b-it-qat-Q4_0.gguf", 2'526'080'992,
                       "ee91c3e7a4ab95d8c95672f9fcb58bf236b257e9f217966bcf53a5a6df4ab49a"),
                  file("mmproj-model-f16-4B.gguf", 851'251'744,
                       "c5271cab492e27cd123f808e9115a677b2ecfdb21c8152c1ad45cc455f3b592b")}),
    };
}

} // namespace

const std::vector<ModelSpec>& modelCatalogue()
{
    // Built once from constants; never changed afterwards.
    static const std::vector<ModelSpec> catalogue = buildCatalogue();
    // The reference stays good until the program exits, which lets defaultModelSpec() return a
    // reference into the list.
    return catalogue;
}

const ModelSpec& defaultModelSpec() { return modelCatalogue().front(); }

std::optional<ModelSpec> modelSpec(const QString& id)
{
    for (const ModelSpec& spec : modelCatalogue())
        if (spec.id == id)
            return spec;
    // An id outside the catalogue, the empty one included, ends here.
    return std::nullopt;
}

bool isSpecInstalled(const ModelSpec& spec, const QString& modelsDir) { return isModelInstalled(modelsDir, spec.id); }

std::optional<ModelSpec> installedModelSpec(const QString& modelsDir, bool prefersSystemModel)
{
    // Decided before the folder is looked at, so an installed model is ignored while this is set.
    if (prefersSystemModel)
        return std::nullopt;
    for (const ModelSpec& spec : modelCatalogue())
        if (isSpecInstalled(spec, modelsDir))
            return spec;
    return std::nullopt;
}

} // namespace kovi::analysis
