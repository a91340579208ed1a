#pragma once
// What adds clips through the library window: files chosen in the file
// chooser, contents dropped on the grid or pasted (joining the collection
// open in the sidebar), the add menu's new note, the empty library's sample
// photos and the set-up checklist's first save.
#include "WindowContext.h"

#include <QList>
#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QMimeData;

namespace kovi::window {

class WindowImports : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The library window makes its imports")
    Q_PROPERTY(bool firstSaveCoach READ firstSaveCoach WRITE setFirstSaveCoach NOTIFY firstSaveCoachChanged)
    Q_PROPERTY(QStringList sampleNames READ sampleNames CONSTANT)
public:
    explicit WindowImports(WindowContext& context, QObject* parent = nullptr);

    // Files chosen in the file chooser, and dropped or pasted contents
    // (whether they hold something to import, and the import): the new clips
    // are saved into the collection open in the sidebar when the import
    // starts (none for All). importData is false when nothing was imported.
    // Files the import could not take are named in the toast, with why.
    Q_INVOKABLE void importFiles(const QList<QUrl>& urls);
    bool canImportData(const QMimeData* data) const;
    bool importData(const QMimeData* data);

    // The add menu's entries: text, symbol, action ("chooseFiles", "addLink",
    // "note"), shortcut; dividers between groups.
    Q_INVOKABLE QVariantList addMenuItems() const;
    // The add menu's "Note": a new saved note, opened in the detail as soon
    // as the window's clips list it.
    Q_INVOKABLE void createNote();
    // The set-up checklist's first step: every clip, no search, no kind
    // filter, no open clip, and the coach pointing at the file chooser.
    Q_INVOKABLE void startFirstSave();
    bool firstSaveCoach() const { return m_firstSaveCoach; }
    void setFirstSaveCoach(bool on);
    // The empty library's sample photos: their names, a thumbnail source
    // ("" when the application lacks the resource), and the import of one,
    // which is opened in the detail half a second after it was saved.
    QStringList sampleNames() const;
    Q_INVOKABLE QString sampleThumbnailSource(const QString& name) const;
    Q_INVOKABLE void importSamplePhoto(const QString& name);

signals:
    void firstSaveCoachChanged();

private:
    WindowServices::Parts::Refused refusalToast() const;
    void sampleImported(const QString& uri);
    void openSampleClip(const QString& uri);
    // The note the add menu made last goes when its detail has closed and it
    // got neither a title nor text.
    void dropUntouchedNote();

    WindowContext& m_ctx;
    bool m_firstSaveCoach = false;
    QMetaObject::Connection m_openNewNote;
    // The note the add menu made last, until its detail closes: kept only
    // when it got a title or text by then.
    QString m_newNoteURI;
    QMetaObject::Connection m_openSample; // the sample waiting to be listed
};

} // namespace kovi::window
