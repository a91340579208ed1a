#pragma once
// Edit operations on single clips. Like every library edit operation they
// take the caller's context last and work only through it; those that
// change the library save that context and report a failed save.
#include "ClipModel.h"
#include "platform/Result.h"
#include "platform/objectstore/Context.h"

namespace kovi::store {

// Codes of the domain "Kovi.Store".
enum class StoreError { fileNotRemoved = 1 };
constexpr const char* errorDomain(StoreError) { return "Kovi.Store"; }

// The clip with this id, or nullptr (a failed fetch finds nothing).
Clip* fetchClip(const QUuid& id, os::Context& context);
// The clips with these ids, each once, in the store's order.
QList<Clip*> fetchClips(const QList<QUuid>& ids, os::Context& context);

// A new, saved note clip (id, kind "note", createdAt now); then offers it to
// the smart collections on the main thread.
Result<Clip*> createNoteClip(os::Context& context);
// Gives the clip its card thumbnail, in its asset (made when it has none).
// Saves nothing.
void setAssetImageData(Clip* clip, const QByteArray& imageData, os::Context& context);
// Files the clip into each collection (lifting exclusions of smart ones) and saves.
Status addClip(Clip* clip, const QList<ClipCollection*>& collections, os::Context& context);
// Takes the clip out of the collection (recording an exclusion for a smart one) and saves.
Status removeClip(Clip* clip, ClipCollection* collection, os::Context& context);
// Deletes the clip: the store deletion is saved first; only then are its
// files removed and the caches, progress and sync bookkeeping told.
Status deleteClip(Clip* clip, os::Context& context);

// What a deleted clip leaves to clean up once its deletion is saved.
struct DeletedClip {
    std::optional<QString> fileName, videoFileName, documentFileName;
    std::optional<QUuid> id;
    os::ObjectID objectID;
};
// After deleted clips' rows are gone (saved here, or applied from another
// machine): removes their files, except a file another clip still names,
// and tells the caches, progress and originals bookkeeping.
void clipsDeleted(const QList<DeletedClip>& deleted, os::Context& context);

// Deletes many clips with one save; then removes their files and tells the
// caches like deleteClip. A clip whose file cannot be removed is kept; the
// result is the number of clips deleted.
Result<int> deleteClips(const QList<Clip*>& clips, os::Context& context);
// Files many clips into each collection (lifting exclusions of smart ones)
// with one save.
Status addClips(const QList<Clip*>& clips, const QList<ClipCollection*>& collections, os::Context& context);

} // namespace kovi::store
