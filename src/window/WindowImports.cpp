/*
 * Turns chosen files, dropped or pasted data, the add menu's note and the sample photos into
 * clips. The import work is handed to optional callbacks in the context's parts, each checked
 * before it is called. File and data imports join the collection selected at the time of the call.
 * A new note or sample can be opened only once the grid lists it, so both look it up first and
 * otherwise wait on the data's clipsChanged. The newest note's URI is held until the detail
 * closes, when a note left empty is deleted.
 */
#include "WindowImports.h"

#include "CollectionPane.h"
#include "DetailNavigator.h"
#include "ReflowAnimationGate.h"
#include "SamplePhotos.h"
#include "StatusToast.h"
#include "WindowGrid.h"
#include "platform/objectstore/PersistentStore.h"
#include "store/ClipOperations.h"

#include <QMimeData>
#include <QPointer>
#include <QTimer>

namespace kovi::window {

WindowImports::WindowImports(WindowContext& context, QObject* parent) : QObject(parent), m_ctx(context)
{
    // After the detail let go of the note (its edits are saved by then).
    connect(m_ctx.navigator, &DetailNavigator::detailClosed, this,
            [this] { QTimer::singleShot(0, this, &WindowImports::dropUntouchedNote); });
}

void WindowImports::importFiles(const QList<QUrl>& urls)
{
    QStringList paths;
    // Only local files have a path to hand on, so other URLs are skipped: two files and one web
    // URL import two files, and a list without local files does nothing.
    for (const QUrl& u : urls) {
        if (u.isLocalFile())
            paths << u.toLocalFile();
    }
    if (paths.isEmpty() || !m_ctx.parts().importFiles)
        return;
    // No result of the callback is looked at here, so the gate opens ahead of it; importData opens
    // it only after a successful import.
    m_ctx.gate->open();
    m_ctx.parts().importFiles(paths, m_ctx.collections->selectedCollectionURI(), refusalToast());
}

WindowServices::Parts::Refused WindowImports::refusalToast() const
{
    // The callback can be kept for as long as an import runs, so it holds a QPointer, which
    // becomes null when the toast is deleted; the text is then dropped.
    return [toast = QPointer<StatusToast>(m_ctx.toast)](const QString& text) {
        if (toast)
            toast->show(text);
    };
}

bool WindowImports::canImportData(const QMimeData* data) const
{
    return data && m_ctx.parts().canImportData && m_ctx.parts().canImportData(data);
}

bool WindowImports::importData(const QMimeData* data)
{
    if (!data || !m_ctx.parts().importData)
        return false;
    // The new clips are saved into the collection open now.
    if (!m_ctx.parts().importData(data, m_ctx.collections->selectedCollectionURI(), refusalToast()))
        return false;
    m_ctx.gate->open();
    return true;
}

QVariantList WindowImports::addMenuItems() const
{
    auto entry = [](const QString& text, const QString& symbol, const QString& action, const QString& shortcut = {}) {
        return QVariantMap{{"text", text},        {"symbol", symbol},     {"action", action},  {"argument", QString()},
                           {"shortcut", shortcut}, {"enabled", true},     {"destructive", false},
                           {"divider", false},     {"children", QVariantList()}};
    };
    // A divider is an ordinary entry with its flag set, so the menu finds the same keys in each
    // item.
    QVariantMap divider = entry({}, {}, {});
    divider["divider"] = true;
    return {entry(QStringLiteral("Image or Video\u2026"), QStringLiteral("photo"), QStringLiteral("chooseFiles")),
            entry(QStringLiteral("Link\u2026"), QStringLiteral("link"), QStringLiteral("addLink")), divider,
            entry(QStringLiteral("Note"), QStringLiteral("note.text"), QStringLiteral("note"), QStringLiteral("Ctrl+N"))};
}

void WindowImports::createNote()
{
    const QString failed = QStringLiteral("Couldn't create note");
    os::PersistentStore* store = m_ctx.parts().store;
    if (!store)
        return m_ctx.toast->showProblem(failed);
    auto note = store::createNoteClip(store->mainContext());
    if (!note.ok())
        return m_ctx.toast->showProblem(failed);
    m_ctx.gate->open();
    const QString uri = note.value()->objectID().uriString();
    // Replaces the URI of an earlier note, so dropUntouchedNote judges only the newest one.
    m_newNoteURI = uri;
    // A note made while an earlier one still waits to be listed ends that wait; otherwise both
    // would open in turn.
    disconnect(m_openNewNote);
    if (m_ctx.grid->clipByURI(uri)) {
        m_ctx.navigator->openDetail(uri);
        return;
    }
    m_openNewNote = connect(m_ctx.data, &LibraryData::clipsChanged, this, [this, uri] {
        // Any change of the list arrives here, also one that doesn't bring the note yet; the
        // connection then stays for the next.
        if (!m_ctx.grid->clipByURI(uri))
            return;
        // Without this, each later change of the list would open the note again.
        disconnect(m_openNewNote);
        m_ctx.navigator->openDetail(uri);
    });
}

void WindowImports::startFirstSave()
{
    m_ctx.collections->selectCollection(QString());
    m_ctx.search->resetSearch();
    m_ctx.grid->setTypeFilter(QString());
    if (m_ctx.navigator->hasOpenClip())
        m_ctx.navigator->closeDetail();
    setFirstSaveCoach(true);
}

QStringList WindowImports::sampleNames() const { return samplePhotoNames(); }

QString WindowImports::sampleThumbnailSource(const QString& name) const
{
    const QString path = samplePhotoPath(name);
    // Resource paths start with a colon, which completes the scheme: ":/a.jpg" becomes
    // "qrc:/a.jpg", a form QML can load.
    return path.isEmpty() ? QString() : QStringLiteral("qrc") + path;
}

void WindowImports::importSamplePhoto(const QString& name)
{
    const QString path = samplePhotoPath(name);
    if (path.isEmpty() || !m_ctx.parts().importSample)
        return;
    QPointer<WindowImports> self(this);
    m_ctx.parts().importSample(path, [self](const QString& uri) {
        if (self)
            self->sampleImported(uri);
    });
}

void WindowImports::sampleImported(const QString& uri)
{
    if (m_ctx.parts().sampleImported)
        m_ctx.parts().sampleImported();
    m_ctx.clock->singleShot(500, this, [this, uri] { openSampleClip(uri); });
}

void WindowImports::openSampleClip(const QString& uri)
{
    // Importing a second sample before the first is listed drops the first one's wait, so only the
    // latest opens.
    disconnect(m_openSample);
    if (m_ctx.grid->clipByURI(uri))
        return m_ctx.navigator->openClip(uri);
    // The window lists the new clip once its store change has been read.
    m_openSample = connect(m_ctx.data, &LibraryData::clipsChanged, this, [this, uri] {
        if (!m_ctx.grid->clipByURI(uri))
            return;
        disconnect(m_openSample);
        m_ctx.navigator->openClip(uri);
    });
}

void WindowImports::setFirstSaveCoach(bool on)
{
    // Setting the present value again emits nothing, so QML bindings aren't evaluated for no
    // change.
    if (on == m_firstSaveCoach)
        return;
    m_firstSaveCoach = on;
    emit firstSaveCoachChanged();
}

void WindowImports::dropUntouchedNote()
{
    // Taking the URI out first means a note is judged once, at the first close after it was made.
    // If another clip is open by now, the store below stays null and the note is kept, even when
    // empty.
    const QString uri = std::exchange(m_newNoteURI, QString());
    os::PersistentStore* store = !m_ctx.navigator->hasOpenClip() ? m_ctx.parts().store : nullptr;
    const auto id = store && !uri.isEmpty() ? store->objectIDForURI(uri) : std::nullopt;
    // The URI may no longer resolve, or may lead to something that isn't a clip; each of these
    // ends as a null note, which the next check turns away.
    auto* note = id ? dynamic_cast<store::Clip*>(store->mainContext().existingObject(*id)) : nullptr;
    if (!note || note->isDeleted() || !note->isNote() || note->titleAndNote())
        return;
    // A deletion that failed must not stay pending in the main context, where a later save could
    // carry it out.
    if (!store::deleteClip(note, store->mainContext()).ok())
        store->mainContext().rollback();
}

} // namespace kovi::window
