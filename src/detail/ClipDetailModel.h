#pragma once
// The clip shown in the detail overlay and every rule behind the overlay's
// views: stepping through the opened sequence, keys, copy, delete, the
// information panel's values, title, tag, collection and note edits, the
// note's list continuation and ticks, Regenerate and Save. The clip is looked
// up again by its URI after every save and every wait, so a clip deleted
// meanwhile is simply not found. QML draws; this decides.
#include "DetailServices.h"
#include "OriginalFetch.h"
#include "store/ClipKinds.h"
#include "window/DetailChrome.h"
#include "window/HoverPlayback.h"

#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QMimeData;

namespace kovi::store { class Clip; }

namespace kovi::detail {

class ClipDetailModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kovi::detail::DetailServices* services READ services WRITE setServices NOTIFY servicesChanged)
    Q_PROPERTY(kovi::window::DetailChrome* chrome READ chrome WRITE setChrome NOTIFY chromeChanged)
    Q_PROPERTY(QString uri READ uri WRITE setURI NOTIFY uriChanged)
    Q_PROPERTY(QStringList sequence READ sequence WRITE setSequence NOTIFY sequenceChanged)
    Q_PROPERTY(bool hasPrevious READ hasPrevious NOTIFY sequenceChanged)
    Q_PROPERTY(bool hasNext READ hasNext NOTIFY sequenceChanged)
    Q_PROPERTY(bool found READ found NOTIFY clipChanged)
    Q_PROPERTY(int kind READ kindValue NOTIFY clipChanged)
    Q_PROPERTY(bool isNote READ isNote NOTIFY clipChanged)
    Q_PROPERTY(QString title READ title NOTIFY clipChanged)
    Q_PROPERTY(QString displayTitle READ displayTitle NOTIFY clipChanged)
    Q_PROPERTY(QString aiTitleOffer READ aiTitleOffer NOTIFY clipChanged)
    Q_PROPERTY(QString dateText READ dateText NOTIFY clipChanged)
    Q_PROPERTY(QString sourceText READ sourceText NOTIFY clipChanged)
    Q_PROPERTY(QString sourceLabel READ sourceLabel NOTIFY clipChanged)
    Q_PROPERTY(QUrl faviconURL READ faviconURL NOTIFY faviconChanged)
    Q_PROPERTY(kovi::window::HoverPlayback* hoverPlayback READ hoverPlayback WRITE setHoverPlayback NOTIFY
                   hoverPlaybackChanged)
    Q_PROPERTY(QString summary READ summary NOTIFY clipChanged)
    Q_PROPERTY(QString note READ note NOTIFY clipChanged)
    Q_PROPERTY(QVariantList noteBlocks READ noteBlocks NOTIFY clipChanged)
    Q_PROPERTY(QVariantList palette READ palette NOTIFY clipChanged)
    Q_PROPERTY(QStringList tags READ tags NOTIFY clipChanged)
    Q_PROPERTY(QVariantList collections READ collections NOTIFY clipChanged)
    Q_PROPERTY(QVariantMap sections READ sections NOTIFY clipChanged)
    Q_PROPERTY(int mediaKind READ mediaKindValue NOTIFY clipChanged)
    Q_PROPERTY(bool videoAvailable READ videoAvailable NOTIFY clipChanged)
    Q_PROPERTY(QUrl mediaURL READ mediaURL NOTIFY clipChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY clipChanged)
    Q_PROPERTY(QString videoStatus READ videoStatus NOTIFY originalsChanged)
    Q_PROPERTY(QString videoError READ videoError NOTIFY originalsChanged)
    Q_PROPERTY(QString originalError READ originalError NOTIFY originalsChanged)
    Q_PROPERTY(int mediaVersion READ mediaVersion NOTIFY originalsChanged)
    Q_PROPERTY(QString kindWord READ kindWord NOTIFY clipChanged)
    Q_PROPERTY(QString copyHelp READ copyHelp NOTIFY clipChanged)
    Q_PROPERTY(bool analysing READ analysing NOTIFY analysisChanged)
    Q_PROPERTY(QString analysisStatus READ analysisStatus NOTIFY analysisChanged)
public:
    explicit ClipDetailModel(QObject* parent = nullptr);
    ~ClipDetailModel() override;

    // Values of keyAction() for QML.
    enum Key { PassOn = 0, Copy, Close, Previous, Next };
    Q_ENUM(Key)

    DetailServices* services() const { return m_services; }
    void setServices(DetailServices* services);
    window::DetailChrome* chrome() const { return m_chrome; }
    void setChrome(window::DetailChrome* chrome);
    QString uri() const { return m_uri; }
    void setURI(const QString& uri);
    QStringList sequence() const { return m_sequence; }
    void setSequence(const QStringList& sequence);
    bool hasPrevious() const;
    bool hasNext() const;

    bool found() const { return clip() != nullptr; }
    // The clip's stored kind; none without a clip (QML reads a ClipKind
    // value, -1 for none, as it does for mediaKind).
    std::optional<store::KindFilter> kind() const;
    int kindValue() const;
    bool isNote() const;
    QString title() const;
    QString displayTitle() const;
    QString aiTitleOffer() const;
    QString dateText() const;
    QString sourceText() const;
    QString sourceLabel() const;
    // The source site's icon file once the favicon cache has one; empty before.
    QUrl faviconURL() const { return m_favicon; }
    window::HoverPlayback* hoverPlayback() const { return m_hover; }
    void setHoverPlayback(window::HoverPlayback* hover);
    QString summary() const;
    QString note() const;
    QVariantList noteBlocks() const;
    QVariantList palette() const;
    QStringList tags() const;
    QVariantList collections() const;
    QVariantMap sections() const;
    // How the media shows: Note, Video, Pdf, Gif or Image; a video whose
    // file is not on this computer (videoAvailable false) shows its poster
    // with a notice.
    std::optional<store::KindFilter> mediaKind() const;
    int mediaKindValue() const;
    bool videoAvailable() const;
    QUrl mediaURL() const;
    bool canSave() const;
    // A video without its file: "syncOff", "downloading", "failed" or
    // "unavailable"; "" otherwise. The error texts of the failed video and
    // of a missing image or document; mediaVersion grows when one arrived.
    QString videoStatus() const;
    QString videoError() const;
    QString originalError() const;
    int mediaVersion() const;
    // "Try Again" of both cards.
    Q_INVOKABLE void retryOriginals();
    QString kindWord() const;
    QString copyHelp() const;
    bool analysing() const;
    QString analysisStatus() const;

    Q_INVOKABLE int keyAction(int key, int modifiers, bool blocked) const;
    // Steps through the sequence; nothing while the window closes the overlay.
    Q_INVOKABLE void navigate(int offset);
    // Shows another clip (Same Look), also one outside the sequence.
    Q_INVOKABLE void openClip(const QString& uri);
    Q_INVOKABLE void copy();
    Q_INVOKABLE void copyLink();
    Q_INVOKABLE void copyText(const QString& text);
    // Deletes the clip; true when it is gone (the window then closes).
    Q_INVOKABLE bool deleteClip();
    Q_INVOKABLE void regenerate();
    Q_INVOKABLE void saveOriginal();
    // Where the video of the shown clip starts, in ms: the grid card's hover
    // position when its preview stopped moments ago (taken, so asked once),
    // else 0.
    Q_INVOKABLE qint64 takeVideoStart();

    Q_INVOKABLE void commitTitle(const QString& edited);
    Q_INVOKABLE void acceptAITitle();
    Q_INVOKABLE void addTag(const QString& title);
    Q_INVOKABLE void removeTag(const QString& title);
    Q_INVOKABLE void removeFromCollection(const QString& collectionURI);
    // Adds to an existing collection (by URI) or to a new one of that name.
    Q_INVOKABLE void addToCollection(const QString& collectionURI, const QString& newName);
    // Collections the clip can be filed into: {uri, title, color}.
    Q_INVOKABLE QVariantList availableCollections() const;

    // The note text the editor starts from; also resets the draft's origin.
    Q_INVOKABLE QString beginNoteEditing();
    // The draft after one edit: list continued or ended, or the text unchanged.
    Q_INVOKABLE QString continueList(const QString& text, const QString& previous) const;
    Q_INVOKABLE void commitNote(const QString& draft);
    Q_INVOKABLE void toggleTask(int line);
    Q_INVOKABLE QVariantList blocksOf(const QString& text) const;

    // Whether an explainer ("sameVibe", "getPrompt") was shown once; unknown
    // ones read as never shown and are not recorded.
    Q_INVOKABLE bool explainerSeen(const QString& explainer) const;
    Q_INVOKABLE void setExplainerSeen(const QString& explainer);

    // The clip's object ID, for the sheets.
    std::optional<os::ObjectID> objectID() const;
    store::Clip* clip() const;
    os::Context* context() const;

signals:
    void servicesChanged();
    void chromeChanged();
    void uriChanged();
    // Before another clip is shown: editors commit their drafts to the old one.
    void clipAboutToChange();
    void sequenceChanged();
    void clipChanged();
    void analysisChanged();
    void faviconChanged();
    void hoverPlaybackChanged();
    void originalsChanged();
    void toast(const QString& text, const QString& symbol);

private:
    void reload();
    void loadFavicon();
    void setFavicon(const QUrl& url);
    void syncChrome();
    void say(const QString& text);
    void putOnClipboard(QMimeData* data);
    // Runs then once the shown clip's original is on this computer: at once
    // when it is here or cannot come, else after the app's local-originals
    // service fetched it from the sync target (successfully or not: then
    // finds what is there). Nothing runs when another clip is shown by then.
    void withLocalOriginal(bool media, std::function<void()> then);
    void copyLocal();
    void saveLocal();

    QPointer<DetailServices> m_services;
    QPointer<window::DetailChrome> m_chrome;
    QString m_uri;
    QStringList m_sequence;
    QString m_loadedNote; // the note as the draft started from it
    QUrl m_favicon;
    QPointer<window::HoverPlayback> m_hover;
    store::Clip* clipAt(const QString& uri) const;
    std::unique_ptr<OriginalFetch> m_fetch; // made with the services
    QThreadPool m_pool;   // clipboard images
    QList<QMetaObject::Connection> m_connections;
};

} // namespace kovi::detail
