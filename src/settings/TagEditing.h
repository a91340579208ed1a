#pragma once
// What the tag screens share: the main context they edit, the defaults with
// the remembered merges, the hook that makes the next analysis rebuild its
// tag vocabulary, and small helpers over tags.
#include "platform/Result.h"

#include <QList>
#include <QString>
#include <functional>

namespace kovi {
class Defaults;
}
namespace kovi::os {
class Context;
class ObjectID;
} // namespace kovi::os
namespace kovi::store {
class Tag;
}

namespace kovi::settings {

struct TagEditing {
    os::Context& context;
    Defaults& defaults;
    // Called after every successful change of tag titles or of the set of tags.
    std::function<void()> tagVocabularyChanged;

    void vocabularyChanged() const
    {
        if (tagVocabularyChanged)
            tagVocabularyChanged();
    }
    // A failed edit leaves nothing half-done behind: the context drops its
    // unsaved changes, so a later unrelated save does not commit them.
    QString failed(const QString& prefix, const Error& error) const;
};

QString displayTitle(const store::Tag* tag);
int itemCount(const store::Tag* tag);
// Every tag sorted by title (case-insensitive); empty when the fetch fails.
QList<store::Tag*> allTags(os::Context& context);
// The live tag of an ID, or nullptr when it is gone.
store::Tag* liveTag(const os::ObjectID& id, os::Context& context);
// Locale-aware, case-insensitive containment.
bool containsIgnoringCase(const QString& text, const QString& part);
// Locale-aware, case-insensitive equality.
bool equalsIgnoringCase(const QString& a, const QString& b);
// The number of remembered merges ("tagAliases" entries).
int rememberedMergeCount(const Defaults& defaults);

} // namespace kovi::settings
