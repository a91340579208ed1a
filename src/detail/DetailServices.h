#pragma once
// What the clip detail is built from: the store (its main context on the GUI
// thread), the image store, settings, analysis progress, the re-analysis and
// note analysis entry points, the prompt generator, the save dialog and the
// favicon cache. The
// application makes one and hands it to the library window's overlay.
#include "PromptGenerator.h"
#include "SaveOriginal.h"
#include "SameLookIndex.h"

#include <QObject>
#include <functional>
#include <optional>
#include <memory>

namespace kovi {
class Defaults;
}
namespace kovi::os {
class ObjectID;
class PersistentStore;
} // namespace kovi::os
namespace kovi::analysis {
class IngestProgress;
class TaggingControl;
} // namespace kovi::analysis
namespace kovi::web { class FaviconCache; }
namespace kovi::sync { class LocalOriginals; }
namespace kovi::media { class ImageStore; }

namespace kovi::detail {

class DetailServices : public QObject {
    Q_OBJECT
public:
    struct Parts {
        os::PersistentStore* store = nullptr;
        Defaults* defaults = nullptr;
        QString storageRoot;
        analysis::IngestProgress* progress = nullptr;     // clips under analysis; may be null
        analysis::TaggingControl* tagging = nullptr;      // pause and hold; may be null
        std::function<void(const os::ObjectID&)> regenerate; // tags, summary and AI title anew
        std::function<void(const os::ObjectID&)> analyzeNote; // after a note's structure changed
        PromptGenerator* prompts = nullptr;                 // null: no prompt model
        SaveTargetChooser* saveChooser = nullptr;           // null: the file dialog
        web::FaviconCache* favicons = nullptr;              // source sites' icons, outliving these; may be null
        sync::LocalOriginals* localOriginals = nullptr;     // fetches originals missing here; null: none
        media::ImageStore* images = nullptr;                // evicted when an original arrived; may be null
        // The symbol-font glyph of a collection's stored icon (the collections'
        // own rule: an absent or undrawable icon is the folder); null: none.
        std::function<QString(const std::optional<QString>& iconName)> collectionGlyph;
    };

    explicit DetailServices(Parts parts, QObject* parent = nullptr);
    ~DetailServices() override;

    const Parts& parts() const { return m_parts; }
    SameLookIndex* sameLook() { return m_sameLook.get(); }
    SaveTargetChooser& saveChooser();
    // Later wiring of the prompt generator (made after the window).
    void setPromptGenerator(PromptGenerator* generator) { m_parts.prompts = generator; }

private:
    Parts m_parts;
    std::unique_ptr<SameLookIndex> m_sameLook;
    std::unique_ptr<SaveTargetChooser> m_dialog;
};

} // namespace kovi::detail
