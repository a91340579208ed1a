#pragma once
// The browser extension's clip panel: the edit it sends (tags, collections,
// note), how an edit is read from JSON and applied to a clip, the clip's
// state and the library's vocabulary. Store work runs on the main context's
// (GUI) thread; reading an edit is pure.
#include "platform/Result.h"

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>

namespace kovi::os {
class Context;
}
namespace kovi::store {
class Clip;
}

namespace kovi::servers {

struct CollectionRef {
    QString title;
    std::optional<QString> parent;
    bool operator==(const CollectionRef&) const = default;
};

struct ClipEdit {
    QStringList addTags;
    QStringList removeTags;
    QList<CollectionRef> addCollections;
    QList<CollectionRef> removeCollections;
    std::optional<QString> note;
    bool operator==(const ClipEdit&) const = default;

    // Nothing when any member is invalid.
    static std::optional<ClipEdit> fromJson(const nlohmann::json& object);
};

namespace ClipEdits {

// Applies the edit and saves. A failure undoes this edit's own changes,
// leaving other unsaved changes of the context alone.
Status apply(const ClipEdit& edit, store::Clip* clip, os::Context& context);
// {"ok":true,"tags":[…],"collections":[…],"note":"…","analyzed":bool}
nlohmann::json clipState(const store::Clip* clip);
// {"ok":true,"tags":[…],"collections":[…]}: at most tagLimit tags, most
// used first, colour words left out.
nlohmann::json libraryVocabulary(os::Context& context, int tagLimit);

inline constexpr int kMaxListEntries = 50;
inline constexpr int kMaxTitleBytes = 200;
inline constexpr int kMaxNoteBytes = 20'000;

} // namespace ClipEdits
} // namespace kovi::servers
