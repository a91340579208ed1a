/*
 * Presents one clip, named by its uri, to the detail view and carries out the view's actions on
 * it. No clip pointer is kept: getters and edits look the clip up again through clip(), so a
 * deleted clip or absent services give empty values. A change of services or uri goes through
 * reload(), which renews the note baseline and favicon and emits the signals that make bindings
 * read again; a store save emits clipChanged as well. Copy and save first try to bring the
 * original file to this machine, then work from the local state. Edits go to helper functions
 * whose returned text becomes a toast.
 */
#include "ClipDetailModel.h"

#include "CopyPayload.h"
#include "DetailEdits.h"
#include "DetailRules.h"
#include "window/NoteBlockList.h"
#include "analysis/TaggingControl.h"
#include "analysis/IngestProgress.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/objectstore/PersistentStore.h"
#include "store/ClipOperations.h"
#include "store/DeepLink.h"
#include "store/DisplayHelpers.h"
#include "store/NoteBlock.h"
#include "sync/LocalOriginals.h"
#include "web/FaviconCache.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace kovi::detail {

// A single worker thread, so clipboard images are read one after another, in the order they were
// asked for.
ClipDetailModel::ClipDetailModel(QObject* parent) : QObject(parent) { m_pool.setMaxThreadCount(1); }

// Blocks until a running image read has ended. The worker reads self.data() to post its result, so
// the model has to outlive it; a call still queued to the model is dropped by Qt once the object
// is gone.
ClipDetailModel::~ClipDetailModel() { m_pool.waitForDone(); }

// Swaps the whole set of services, null included. The order matters: old signals are cut first,
// then the new ones and the fetch are set up, and only then is everything announced and reloaded,
// so handlers already see the new services.
void ClipDetailModel::setServices(DetailServices* services)
{
    if (m_services == services)
        return;
    // Without this, a former store or progress object that lives on would keep triggering updates
    // here, and setting it again would double them.
    for (const auto& c : m_connections)
        disconnect(c);
    m_connections.clear();
    m_services = services;
    // The getters read live from the main context, so clipChanged after any save is enough to
    // refresh the view, whoever made the change.
    if (m_services && m_services->parts().store)
        m_connections << connect(m_services->parts().store, &os::PersistentStore::didSave, this,
                                 &ClipDetailModel::clipChanged);
    if (m_services && m_services->parts().progress) {
        auto* progress = m_services->parts().progress;
        m_connections << connect(progress, &analysis::IngestProgress::activeIDsChanged, this,
                                 &ClipDetailModel::analysisChanged);
        m_connections << connect(progress, &analysis::IngestProgress::phasesChanged, this,
                                 &ClipDetailModel::analysisChanged);
    }
    if (m_services && m_services->parts().tagging)
        m_connections << connect(m_services->parts().tagging, &analysis::TaggingControl::activeHoldChanged, this,
                                 &ClipDetailModel::analysisChanged);
    // The old fetch goes before a new one is built. Its connections are not in m_connections
    // because Qt removes them with the object.
    m_fetch.reset();
    if (m_services) {
        // The lambdas capture this, which holds because the model owns the fetch. They resolve the
        // clip and context at the time of each call, not now.
        m_fetch = std::make_unique<OriginalFetch>(
            OriginalFetch::Services{[this](const QString& uri) { return clipAt(uri); },
                                    [this] { return context(); }, m_services->parts().localOriginals,
                                    m_services->parts().images});
        connect(m_fetch.get(), &OriginalFetch::stateChanged, this, &ClipDetailModel::originalsChanged);
        connect(m_fetch.get(), &OriginalFetch::arrived, this, &ClipDetailModel::clipChanged);
        // The receiver is the fetch, not the model, so this link ends when the fetch is replaced.
        if (sync::LocalOriginals* later = m_services->parts().localOriginals)
            connect(later, &sync::LocalOriginals::originalArrived, m_fetch.get(), &OriginalFetch::originalArrived);
    }
    emit servicesChanged();
    reload();
    // A new fetch knows no clip yet; without this call it would stay idle until the next change of
    // uri.
    if (m_fetch)
        m_fetch->show(m_uri);
    emit originalsChanged();
}

void ClipDetailModel::setChrome(window::DetailChrome* chrome)
{
    if (m_chrome == chrome)
        return;
    m_chrome = chrome;
    emit chromeChanged();
    syncChrome();
}

// Makes another clip the shown one. The same uri again does nothing, so no reload disturbs the
// note baseline. The fetch is told last, when the model's other state already belongs to the new
// clip.
void ClipDetailModel::setURI(const QString& uri)
{
    if (m_uri == uri)
        return;
    // Sent while m_uri still names the old clip, so a handler that commits a pending edit reaches
    // the clip it was typed for. There is nothing to leave when no clip was shown.
    if (!m_uri.isEmpty())
        emit clipAboutToChange();
    m_uri = uri;
    emit uriChanged();
    reload();
    syncChrome();
    if (m_fetch)
        m_fetch->show(m_uri);
}

// The sequence is the ordered list of uris that navigate() steps through. The shown clip does not
// have to be in it.
void ClipDetailModel::setSequence(const QStringList& sequence)
{
    if (m_sequence == sequence)
        return;
    m_sequence = sequence;
    emit sequenceChanged();
    syncChrome();
}

// Both ask the same stepTarget() that navigate() uses, so what they report agrees with what a step
// would do.
bool ClipDetailModel::hasPrevious() const { return stepTarget(m_sequence, m_uri, -1).has_value(); }
bool ClipDetailModel::hasNext() const { return stepTarget(m_sequence, m_uri, 1).has_value(); }

void ClipDetailModel::setHoverPlayback(window::HoverPlayback* hover)
{
    if (m_hover == hover)
        return;
    m_hover = hover;
    emit hoverPlaybackChanged();
}

// Brings the state derived from the clip up to date. sequenceChanged is part of it because
// hasPrevious() and hasNext() depend on the shown uri as well as on the list.
void ClipDetailModel::reload()
{
    const store::Clip* c = clip();
    // The text commitNote() later hands over as the one the edit started from; an absent note
    // counts as empty.
    m_loadedNote = c ? c->note().value_or(QString()) : QString();
    loadFavicon();
    emit clipChanged();
    emit analysisChanged();
    emit sequenceChanged();
}

// Pushes position and zoom state to the window chrome. With the sequence a, b, c and b shown, the
// total is 3 and the index 2, since the index counts from 1. The scale goes back to 1.0 on each
// call, so also when just the sequence changes. An empty uri leaves the chrome as it was.
void ClipDetailModel::syncChrome()
{
    if (!m_chrome || m_uri.isEmpty())
        return;
    m_chrome->setCurrentClipID(m_uri);
    m_chrome->setTotal(int(m_sequence.size()));
    m_chrome->setIndex(int(m_sequence.indexOf(m_uri)) + 1); // 0: outside the sequence
    m_chrome->setScale(1.0);
    if (const store::Clip* c = clip())
        m_chrome->setZoomable(zoomableFor(*c));
}

// The store's main context, or null without services or a store. A non-null result therefore also
// proves that m_services and its store are set, which clipAt() relies on.
os::Context* ClipDetailModel::context() const
{
    if (!m_services || !m_services->parts().store)
        return nullptr;
    return &m_services->parts().store->mainContext();
}

// Resolves the uri to an id without checking that the clip still exists; callers that need a
// living clip test clip() too.
std::optional<os::ObjectID> ClipDetailModel::objectID() const
{
    if (!m_services || !m_services->parts().store || m_uri.isEmpty())
        return std::nullopt;
    return m_services->parts().store->objectIDForURI(m_uri);
}

store::Clip* ClipDetailModel::clip() const { return clipAt(m_uri); }

// The one lookup behind all access to clips here. Null comes back for missing services, an empty
// or unresolvable uri, an object that is not a clip, and a clip already deleted. Callers should
// not hold the result across a callback, since the clip may be gone by then.
store::Clip* ClipDetailModel::clipAt(const QString& uri) const
{
    os::Context* ctx = context();
    if (!ctx || uri.isEmpty())
        return nullptr;
    const auto id = m_services->parts().store->objectIDForURI(uri);
    if (!id)
        return nullptr;
    auto* c = dynamic_cast<store::Clip*>(ctx->existingObject(*id));
    return c && !c->isDeleted() ? c : nullptr;
}

// --- Values ------------------------------------------------------------------

std::optional<store::KindFilter> ClipDetailModel::kind() const
{
    const store::Clip* c = clip();
    return c ? std::optional(store::kindOf(c->clipKind())) : std::nullopt;
}

// The kind as a number for QML, with -1 for no clip.
int ClipDetailModel::kindValue() const
{
    const auto k = kind();
    return k ? int(*k) : -1;
}

bool ClipDetailModel::isNote() const
{
    const store::Clip* c = clip();
    return c && c->isNote();
}

QString ClipDetailModel::title() const
{
    const store::Clip* c = clip();
    return c ? c->title().value_or(QString()) : QString();
}

// title() stays untrimmed, as stored; this is the variant without surrounding white space.
QString ClipDetailModel::displayTitle() const { return title().trimmed(); }

QString ClipDetailModel::aiTitleOffer() const
{
    const store::Clip* c = clip();
    return c ? detail::aiTitleOffer(*c).value_or(QString()) : QString();
}

QString ClipDetailModel::dateText() const
{
    const store::Clip* c = clip();
    const os::Context* ctx = context();
    if (!c || !ctx)
        return {};
    // A clip saved this very second (or stamped by a clock slightly ahead)
    // was added just now, never "in 0 seconds".
    const QDateTime now = ctx->store().clock().now();
    // With now at 12:00:00, a clip from 11:59:59 or from 12:00:03 reads "Added just now", while
    // one from 11:59:58 gets the relative text. A clip without a date skips this branch.
    if (c->createdAt() && *c->createdAt() >= now.addSecs(-1))
        return QStringLiteral("Added just now");
    return QStringLiteral("Added ") + store::relativeDateText(c->createdAt(), now);
}

QString ClipDetailModel::sourceText() const
{
    const store::Clip* c = clip();
    return c ? trimmed(c->sourceURL()) : QString();
}

QString ClipDetailModel::sourceLabel() const
{
    const store::Clip* c = clip();
    const auto link = c ? sourceLink(c->sourceURL()) : std::nullopt;
    if (!link)
        return {};
    if (link->host().isEmpty())
        return sourceText();
    // The host and the page's path, so that two pages of one site differ.
    QString path = link->path(QUrl::FullyDecoded);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return link->host() + path;
}

void ClipDetailModel::setFavicon(const QUrl& url)
{
    if (m_favicon == url)
        return;
    m_favicon = url;
    emit faviconChanged();
}

// The cached icon at once; otherwise one fetch on the cache's workers, then the
// cache is asked again, for this clip only if it is still the one shown.
void ClipDetailModel::loadFavicon()
{
    // Cleared first, so the previous clip's icon never stands beside the new clip while a fetch
    // runs, or when there is no icon.
    setFavicon({});
    web::FaviconCache* favicons = m_services ? m_services->parts().favicons : nullptr;
    const store::Clip* c = clip();
    if (!favicons || !c || !sourceLink(c->sourceURL()))
        return;
    const QString page = sourceText();
    if (const auto cached = favicons->cachedFaviconURL(page))
        return setFavicon(*cached);
    const QString uri = m_uri;
    // The model is the context object, so the continuation runs on its thread and not after its
    // destruction. By then another clip may be shown or the services replaced; comparing the uri
    // and the cache pointer drops such late answers and keeps a former cache from being used.
    favicons->fetchFavicon(page).then(this, [this, uri, page, favicons] {
        if (m_uri != uri || !m_services || m_services->parts().favicons != favicons)
            return;
        if (const auto cached = favicons->cachedFaviconURL(page))
            setFavicon(*cached);
    });
}

QString ClipDetailModel::summary() const
{
    const store::Clip* c = clip();
    return c ? trimmed(c->summary()) : QString();
}

QString ClipDetailModel::note() const
{
    const store::Clip* c = clip();
    return c ? c->note().value_or(QString()) : QString();
}

QVariantList ClipDetailModel::blocksOf(const QString& text) const
{
    return window::noteBlockList(text);
}

QVariantList ClipDetailModel::noteBlocks() const { return blocksOf(note()); }

QVariantList ClipDetailModel::palette() const
{
    QVariantList out;
    if (const store::Clip* c = clip())
        for (const QString& hex : c->paletteHexes())
            out << QVariantMap{{"hex", hex}, {"color", swatchColor(hex)}};
    return out;
}

QStringList ClipDetailModel::tags() const
{
    const store::Clip* c = clip();
    return c ? c->nonColorTagTitles() : QStringList();
}

// The collections the clip is in, oldest first. Undated ones count as created at the epoch and so
// lead the list; the stable sort keeps equal dates in the order the clip gave them.
QVariantList ClipDetailModel::collections() const
{
    QVariantList out;
    const store::Clip* c = clip();
    if (!c)
        return out;
    QList<store::ClipCollection*> list = c->clipCollections();
    std::stable_sort(list.begin(), list.end(), [](store::ClipCollection* a, store::ClipCollection* b) {
        return a->createdAt().value_or(QDateTime::fromMSecsSinceEpoch(0))
               < b->createdAt().value_or(QDateTime::fromMSecsSinceEpoch(0));
    });
    // May be empty, either without services or because no glyph function was supplied; the rows
    // then carry an empty glyph.
    const auto& glyph = m_services ? m_services->parts().collectionGlyph : nullptr;
    for (store::ClipCollection* col : list)
        out << QVariantMap{{"uri", col->objectID().uriString()},
                           {"title", col->title().value_or(QString())},
                           {"glyph", glyph ? glyph(col->iconName()) : QString()},
                           {"color", store::colorFromHex(col->colorHex().value_or(QStringLiteral("#FF3B30")))},
                           {"smart", col->isSmart()}};
    return out;
}

// The collections the clip could be added to by hand, in their sortIndex order rather than by date
// as in collections(). Smart ones and those already holding the clip are left out. A failed fetch
// gives an empty list, not an error.
QVariantList ClipDetailModel::availableCollections() const
{
    QVariantList out;
    const store::Clip* c = clip();
    os::Context* ctx = context();
    if (!c || !ctx)
        return out;
    const auto all = ctx->fetch<store::ClipCollection>();
    if (!all.ok())
        return out;
    QList<store::ClipCollection*> list = all.value();
    std::sort(list.begin(), list.end(), [](auto* a, auto* b) { return a->sortIndex() < b->sortIndex(); });
    for (store::ClipCollection* col : list) {
        if (col->isSmart() || c->isIn(col))
            continue;
        out << QVariantMap{{"uri", col->objectID().uriString()},
                           {"title", col->title().value_or(QString())},
                           {"color", store::colorFromHex(col->colorHex().value_or(QStringLiteral("#FF3B30")))}};
    }
    return out;
}

QVariantMap ClipDetailModel::sections() const
{
    const store::Clip* c = clip();
    if (!c)
        return {};
    const PanelSections s = panelSections(*c);
    return {{"source", s.source},       {"summary", s.summary},     {"noteField", s.noteField},
            {"colours", s.colours},     {"sameLook", s.sameLook},   {"getPrompt", s.getPrompt}};
}

// Which viewer the media needs, unlike kind(), which goes by the stored clip kind alone. The order
// decides: notes and videos are settled by the clip itself, then a PDF path wins over a GIF path,
// and everything else is shown as an image. A PDF or GIF whose path lookup finds nothing therefore
// reports Image.
std::optional<store::KindFilter> ClipDetailModel::mediaKind() const
{
    const store::Clip* c = clip();
    os::Context* ctx = context();
    if (!c || !ctx)
        return std::nullopt;
    if (c->isNote())
        return store::KindFilter::Note;
    if (c->clipKind() == store::ClipKind::Video)
        return store::KindFilter::Video;
    if (pdfPath(*c, *ctx))
        return store::KindFilter::Pdf;
    if (gifPath(*c, *ctx))
        return store::KindFilter::Gif;
    return store::KindFilter::Image;
}

int ClipDetailModel::mediaKindValue() const
{
    const auto k = mediaKind();
    return k ? int(*k) : -1;
}

bool ClipDetailModel::videoAvailable() const
{
    const store::Clip* c = clip();
    os::Context* ctx = context();
    return c && ctx && videoPath(*c, *ctx).has_value();
}

// The first path found, in the order video, PDF, GIF. It is empty when none of them exists, so a
// plain image has to be drawn from elsewhere.
QUrl ClipDetailModel::mediaURL() const
{
    const store::Clip* c = clip();
    os::Context* ctx = context();
    if (!c || !ctx)
        return {};
    for (const auto& path : {videoPath(*c, *ctx), pdfPath(*c, *ctx), gifPath(*c, *ctx)})
        if (path)
            return QUrl::fromLocalFile(*path);
    return {};
}

bool ClipDetailModel::canSave() const
{
    const store::Clip* c = clip();
    return c && c->originalFileName().has_value();
}

// Turns the fetch state into the words QML compares with; no fetch and no status both read as
// empty.
QString ClipDetailModel::videoStatus() const
{
    switch (m_fetch ? m_fetch->videoStatus() : OriginalFetch::VideoStatus::none) {
    case OriginalFetch::VideoStatus::none: return {};
    case OriginalFetch::VideoStatus::syncOff: return QStringLiteral("syncOff");
    case OriginalFetch::VideoStatus::downloading: return QStringLiteral("downloading");
    case OriginalFetch::VideoStatus::failed: return QStringLiteral("failed");
    case OriginalFetch::VideoStatus::unavailable: return QStringLiteral("unavailable");
    }
    return {};
}

QString ClipDetailModel::videoError() const { return m_fetch ? m_fetch->videoError() : QString(); }
QString ClipDetailModel::originalError() const { return m_fetch ? m_fetch->originalError() : QString(); }
// Bindings can include this number to notice that the media changed although its URL did not; it
// is 0 without a fetch.
int ClipDetailModel::mediaVersion() const { return m_fetch ? m_fetch->version() : 0; }

void ClipDetailModel::retryOriginals()
{
    if (m_fetch)
        m_fetch->retry();
}

QString ClipDetailModel::kindWord() const
{
    const store::Clip* c = clip();
    return c ? detail::kindWord(*c) : QString();
}

QString ClipDetailModel::copyHelp() const
{
    const store::Clip* c = clip();
    return c ? detail::copyHelp(*c) : QString();
}

// A hold on tagging wins over the clip's own state: while one is active this is false, even if the
// clip is listed as active.
bool ClipDetailModel::analysing() const
{
    const auto id = objectID();
    if (!id || !m_services || !m_services->parts().progress)
        return false;
    if (m_services->parts().tagging && m_services->parts().tagging->activeHold())
        return false;
    return m_services->parts().progress->isActive(*id);
}

QString ClipDetailModel::analysisStatus() const
{
    const auto id = objectID();
    if (!id || !m_services || !m_services->parts().progress)
        return analysisStatusText(std::nullopt);
    const auto& phases = m_services->parts().progress->phases();
    // A clip without an entry has no known phase and gets the same text as when there is no
    // progress service.
    const auto it = phases.constFind(*id);
    return analysisStatusText(it == phases.constEnd() ? std::nullopt : std::optional(*it));
}

// --- Keys and navigation -------------------------------------------------------

int ClipDetailModel::keyAction(int key, int modifiers, bool blocked) const
{
    return int(detail::keyAction(key, Qt::KeyboardModifiers(modifiers), blocked));
}

// Moves by offset within the sequence, -1 for back and 1 for forward. Without a target nothing
// happens, and a closing window ignores the request so that the clip does not change under the
// closing view.
void ClipDetailModel::navigate(int offset)
{
    if (m_chrome && m_chrome->closing())
        return;
    if (const auto target = stepTarget(m_sequence, m_uri, offset))
        setURI(m_sequence[*target]);
}

// Shows any clip, also one outside the sequence; the chrome index is then 0.
void ClipDetailModel::openClip(const QString& uri) { setURI(uri); }

// --- Actions -------------------------------------------------------------------

void ClipDetailModel::say(const QString& text)
{
    // The edit helpers return an empty string when there is nothing to tell, so their results can
    // be passed in unchecked.
    if (!text.isEmpty())
        emit toast(text, QStringLiteral("checkmark.circle"));
}

// Takes ownership of data. setMimeData() hands it on to the clipboard; without a clipboard it is
// deleted here, and null is ignored.
void ClipDetailModel::putOnClipboard(QMimeData* data)
{
    if (!data)
        return;
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setMimeData(data);
    else
        delete data;
}

// Runs then once the original is on this machine, or at once when waiting would not help. The
// continuation may run much later, so it must look up the clip again, as copyLocal() and
// saveLocal() do.
void ClipDetailModel::withLocalOriginal(bool media, std::function<void()> then)
{
    using sync::LocalOriginals;
    LocalOriginals* originals = m_services ? m_services->parts().localOriginals : nullptr;
    const store::Clip* c = clip();
    const LocalOriginals::Want want = media ? LocalOriginals::Want::videoOrDocument : LocalOriginals::Want::image;
    const auto file = c ? LocalOriginals::fileOf(*c, want) : std::nullopt;
    // No waiting without the service, a matching file or a clip id, when the file is already
    // local, or when fetching is not possible. then still runs in these cases, and reports for
    // itself what it cannot do.
    if (!originals || !file || !c->id() || originals->localPath(file->second) || !originals->canFetch())
        return then();
    QPointer<ClipDetailModel> self(this);
    // The answer is dropped if the model is gone, another clip is shown or the clip was deleted.
    // Any other fetch error still reaches then, which works with what is there and gives the
    // person a message.
    originals->ensureLocal(*c->id(), want, this, [self, uri = m_uri, then](const Result<QString>& local) {
        if (!self || self->m_uri != uri || (!local && local.error().is(sync::LocalOriginalsError::clipDeleted)))
            return;
        then();
    });
}

void ClipDetailModel::copy()
{
    const store::Clip* c = clip();
    if (!c || !context())
        return;
    // A note's copy does not wait for an original file.
    if (c->isNote())
        return copyLocal();
    // A clip with a media file waits for its video or document, any other for its image.
    withLocalOriginal(c->mediaFileName().has_value(), [this] { copyLocal(); });
}

// Copies from what is local now. Text-like and file payloads go to the clipboard at once; only an
// image takes the way over the worker thread and back.
void ClipDetailModel::copyLocal()
{
    const store::Clip* c = clip();
    os::Context* ctx = context();
    if (!c || !ctx)
        return;
    const CopyPayload payload = copyPayload(*c, *ctx);
    if (payload.kind == CopyPayload::Kind::Nothing)
        return say(payload.failure);
    if (payload.kind != CopyPayload::Kind::Image) {
        putOnClipboard(mimeDataFor(payload));
        return say(payload.toast);
    }
    // The image is read and encoded off the GUI thread.
    QPointer<ClipDetailModel> self(this);
    (void)QtConcurrent::run(&m_pool, [self, payload] {
        // On the worker: it uses its own copy of the payload and touches neither the clip nor the
        // context, which belong to the main thread.
        ClipboardImage image = readClipboardImage(payload.path);
        QMetaObject::invokeMethod(
            self.data(),
            [self, payload, image = std::move(image)] {
                if (!self)
                    return;
                // Back on the GUI thread, where the clipboard has to be used. Null data means the
                // image gave nothing to copy: the failure text is shown and putOnClipboard()
                // leaves the clipboard as it is.
                QMimeData* data = mimeDataFor(payload, image);
                self->say(data ? payload.toast : payload.failure);
                self->putOnClipboard(data);
            },
            Qt::QueuedConnection);
    });
}

void ClipDetailModel::copyLink()
{
    const store::Clip* c = clip();
    const auto link = c ? store::DeepLink::clipURL(*c) : std::nullopt;
    if (link)
        putOnClipboard(linkMimeData(*link));
}

void ClipDetailModel::copyText(const QString& text) { putOnClipboard(textMimeData(text)); }

// True only when the delete went through, so the caller can tell whether to move on. It is refused
// while the window closes.
bool ClipDetailModel::deleteClip()
{
    store::Clip* c = clip();
    os::Context* ctx = context();
    if ((m_chrome && m_chrome->closing()) || !c || !ctx)
        return false;
    if (!store::deleteClip(c, *ctx).ok()) {
        // Takes the failed delete back out of the context; otherwise it would stay pending and
        // could go along with a later save.
        ctx->rollback();
        say(QStringLiteral("Couldn't delete card"));
        return false;
    }
    return true;
}

void ClipDetailModel::regenerate()
{
    const auto id = objectID();
    // The id alone does not show that the clip still exists, hence the extra clip() test.
    if (id && clip() && m_services && m_services->parts().regenerate)
        m_services->parts().regenerate(*id);
}

void ClipDetailModel::saveOriginal()
{
    const store::Clip* c = clip();
    if (!c || !context() || !m_services)
        return;
    // The same condition as canSave(), tested again because the clip may have changed since the
    // button was drawn.
    if (!c->originalFileName())
        return say(QStringLiteral("Nothing to save"));
    withLocalOriginal(c->mediaFileName().has_value(), [this] { saveLocal(); });
}

// Called after a possible wait, so it starts from the clip as it is now. The plan holds either a
// request or the text that explains why there is none.
void ClipDetailModel::saveLocal()
{
    const store::Clip* c = clip();
    os::Context* ctx = context();
    if (!c || !ctx || !m_services)
        return;
    const SavePlan plan = planSave(*c, *ctx);
    if (!plan.request)
        return say(plan.failure);
    QPointer<ClipDetailModel> self(this);
    const SaveRequest request = *plan.request;
    const QString root = m_services->parts().storageRoot;
    // The chooser answers through a callback. Request and root are captured as copies, so the
    // chosen clip is written even if another one is shown by then. No target, or an empty one,
    // means nothing is written.
    m_services->saveChooser().chooseSaveTarget(request.suggested,
                                               [self, request, root](std::optional<QString> target) {
                                                   if (!self || !target || target->isEmpty())
                                                       return;
                                                   self->say(writeCopy(request, *target, root));
                                               });
}

// The position at which the video should start, carried over from the hover playback of the same
// clip. It is 0, the beginning, when there is none. The hover is not asked unless the clip is a
// video with a path, so a position is not taken for a clip that cannot play yet.
qint64 ClipDetailModel::takeVideoStart()
{
    const store::Clip* c = clip();
    os::Context* ctx = context();
    if (!m_hover || !c || !ctx || c->clipKind() != store::ClipKind::Video || !videoPath(*c, *ctx))
        return 0;
    return m_hover->take(m_uri).value_or(0);
}

// --- Edits ---------------------------------------------------------------------

void ClipDetailModel::commitTitle(const QString& edited)
{
    // A clip from clip() implies a non-null context(), so the edits here dereference it without a
    // test of their own.
    if (store::Clip* c = clip())
        say(detail::commitTitle(*c, edited, *context()));
}

void ClipDetailModel::acceptAITitle()
{
    store::Clip* c = clip();
    if (!c)
        return;
    // The offer is worked out again at this moment, so what is accepted fits the clip's present
    // state, not what the view drew earlier.
    if (const auto offer = detail::aiTitleOffer(*c))
        say(detail::acceptAITitle(*c, *offer, *context()));
}

void ClipDetailModel::addTag(const QString& title)
{
    if (store::Clip* c = clip())
        say(detail::addTag(*c, title, *context()));
}

void ClipDetailModel::removeTag(const QString& title)
{
    if (store::Clip* c = clip())
        say(removeTagTitled(*c, title, *context()));
}

void ClipDetailModel::removeFromCollection(const QString& collectionURI)
{
    store::Clip* c = clip();
    if (!c)
        return;
    // Searches the clip's own collections, so a uri of any other collection has no effect.
    for (store::ClipCollection* col : c->clipCollections())
        if (col->objectID().uriString() == collectionURI)
            return say(detail::removeFromCollection(*c, *col, *context()));
}

// With an empty uri the target stays null and newName tells the helper what to use; otherwise the
// uri picks an existing collection.
void ClipDetailModel::addToCollection(const QString& collectionURI, const QString& newName)
{
    store::Clip* c = clip();
    if (!c)
        return;
    store::ClipCollection* target = nullptr;
    if (!collectionURI.isEmpty()) {
        const auto id = m_services->parts().store->objectIDForURI(collectionURI);
        target = id ? dynamic_cast<store::ClipCollection*>(context()->existingObject(*id)) : nullptr;
        // A uri that no longer resolves ends here. Going on with a null target would be taken for
        // the newName case.
        if (!target)
            return;
    }
    say(detail::addToCollection(*c, target, newName, *context()));
}

// Takes the baseline afresh from the stored note, which may have changed since reload(), and
// returns it as the text to edit.
QString ClipDetailModel::beginNoteEditing()
{
    m_loadedNote = note();
    return m_loadedNote;
}

QString ClipDetailModel::continueList(const QString& text, const QString& previous) const
{
    // When there is no list to continue, the text comes back unchanged, so the caller can use the
    // result either way.
    return store::NoteBlock::continueList(text, previous).value_or(text);
}

// Hands the helper both the draft and the text the edit began with, plus a callback for the note's
// analysis.
void ClipDetailModel::commitNote(const QString& draft)
{
    store::Clip* c = clip();
    if (!c)
        return;
    const auto id = objectID();
    // Looks at the services when called, not when created, and carries the id so that it does not
    // depend on the clip shown by then.
    auto analyze = [this, id] {
        if (id && m_services && m_services->parts().analyzeNote)
            m_services->parts().analyzeNote(*id);
    };
    const QString failure = detail::commitNote(*c, draft, m_loadedNote, *context(), analyze);
    // After a success the draft is the new baseline, so a second commit in the same edit starts
    // from it. After a failure the old baseline stays, and the draft can be committed again.
    if (failure.isEmpty())
        m_loadedNote = draft;
    say(failure);
}

void ClipDetailModel::toggleTask(int line)
{
    store::Clip* c = clip();
    if (!c)
        return;
    QString toggled;
    say(detail::toggleTask(*c, line, *context(), &toggled));
}

namespace {
// Maps the explainer names used by QML to settings keys. An unknown name has no key, so
// explainerSeen() answers false and setExplainerSeen() does nothing.
std::optional<SettingsKey> explainerSeenKey(const QString& explainer)
{
    if (explainer == QLatin1String("sameVibe"))
        return SettingsKey::SameLookExplainerSeen;
    if (explainer == QLatin1String("getPrompt"))
        return SettingsKey::PromptExplainerSeen;
    return std::nullopt;
}
} // namespace

bool ClipDetailModel::explainerSeen(const QString& explainer) const
{
    const auto key = explainerSeenKey(explainer);
    return key && m_services && m_services->parts().defaults && m_services->parts().defaults->boolValue(*key);
}

// Works one way: it stores true, and nothing here sets it back.
void ClipDetailModel::setExplainerSeen(const QString& explainer)
{
    const auto key = explainerSeenKey(explainer);
    if (key && m_services && m_services->parts().defaults)
        m_services->parts().defaults->setValue(*key, true);
}

} // namespace kovi::detail
