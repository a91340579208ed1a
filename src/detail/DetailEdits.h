#pragma once
// The edits the detail makes to one clip: its title, its note, its tags and
// its collections. Each writes only a real change, saves the context and, when
// the save fails, rolls the context back so that the next unrelated save
// neither persists nor trips over the failed change. Each returns the toast
// text to show, empty when there is nothing to say.
#include "store/ClipModel.h"

#include <QString>
#include <functional>
#include <optional>

namespace kovi::os { class Context; }

namespace kovi::detail {

// Saves the context; on failure rolls back its unsaved changes.
bool saveOrRollback(os::Context& context);

// The trimmed title replaces the stored one when non-empty and different.
QString commitTitle(store::Clip& clip, const QString& edited, os::Context& context);
QString acceptAITitle(store::Clip& clip, const QString& suggestion, os::Context& context);

// What a note commit writes: nothing (no value) when the draft was not edited
// since it was loaded (so a note changed meanwhile elsewhere is never
// overwritten by a stale draft) or when its trimmed text equals the stored
// note; otherwise the trimmed text, or an absent note when that is empty.
std::optional<std::optional<QString>> noteCommitValue(const QString& draft, const QString& loaded,
                                                      const std::optional<QString>& stored);

// Writes the note by the rule above. `analyze` is called when the note's
// block structure changed (ticks do not count) and the save succeeded.
QString commitNote(store::Clip& clip, const QString& draft, const QString& loaded, os::Context& context,
                   const std::function<void()>& analyze);

// Ticks or unticks the task on `line` of the stored note and saves; `toggled`
// receives the new text. No analysis follows a tick.
QString toggleTask(store::Clip& clip, int line, os::Context& context, QString* toggled = nullptr);

QString addTag(store::Clip& clip, const QString& title, os::Context& context);
QString removeTagTitled(store::Clip& clip, const QString& title, os::Context& context);
QString removeFromCollection(store::Clip& clip, store::ClipCollection& collection, os::Context& context);
// Adds the clip to the collection (creating a main collection of that name
// when `collection` is null and the trimmed name is not empty).
QString addToCollection(store::Clip& clip, store::ClipCollection* collection, const QString& newName,
                        os::Context& context);

} // namespace kovi::detail
