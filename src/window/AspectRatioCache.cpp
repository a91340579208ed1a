/*
 * Keeps the height-to-width ratios of clips' images by URI, in memory and in a JSON file, and
 * measures missing ones in the background. load fills the map from the file; refresh plans what to
 * drop and what to measure, then applies the plan. A pool thread measures and hands batches back
 * through the event loop to merge, which saves and signals. Workers get copies of what they need
 * and leave the maps alone. A ratio from a preview or thumbnail is provisional: it stays out of
 * the file and gives way to the original's.
 */
#include "AspectRatioCache.h"

#include "platform/SafePath.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSaveFile>

namespace kovi::window {

// Orientations 5 to 8 turn the image by a quarter, so the sides swap: 4000 x 3000 stored with 6
// shows as 3000 x 4000. Sizes of zero are refused, so ratioOf never divides by zero.
std::optional<QSizeF> orientedPixelSize(const media::ImageInput& input)
{
    const auto header = media::readHeader(input);
    if (!header || header->width <= 0 || header->height <= 0)
        return std::nullopt;
    if (header->orientation >= 5 && header->orientation <= 8)
        return QSizeF(header->height, header->width);
    return QSizeF(header->width, header->height);
}

namespace {
std::optional<double> ratioOf(const media::ImageInput& input)
{
    const auto size = orientedPixelSize(input);
    if (!size)
        return std::nullopt;
    return size->height() / size->width();
}

bool originalExists(const QString& root, const QString& fileName)
{
    const auto path = joinSafe(root, fileName);
    return path && QFile::exists(*path);
}
} // namespace

AspectRatioCache::AspectRatioCache(QString filePath, QString storageRoot, BytesLoader loader, QObject* parent)
    : QObject(parent), m_path(std::move(filePath)), m_root(std::move(storageRoot)), m_loader(std::move(loader))
{
    m_measurePool.setMaxThreadCount(1);
    // One thread keeps the saves in order; with two, an older map could be committed after a newer
    // one.
    m_writer.setMaxThreadCount(1);
}

AspectRatioCache::~AspectRatioCache()
{
    // The flag stops a running job before its next item, and clear drops jobs not yet started, so
    // the wait stays short. The writer is not cleared: the last save still runs.
    m_stopping->store(true);
    m_measurePool.clear();
    drain();
}

void AspectRatioCache::drain()
{
    m_measurePool.waitForDone();
    m_writer.waitForDone();
}

void AspectRatioCache::load(const Resolver& resolves)
{
    m_ratios.clear();
    m_provisional.clear();
    if (m_path.isEmpty())
        return;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Ratios loaded here count as final, since save leaves the provisional ones out. A missing
        // or malformed file leaves the map empty.
        if (it.value().isDouble() && resolves(it.key()))
            m_ratios.insert(it.key(), it.value().toDouble());
    }
}

void AspectRatioCache::refresh(const std::vector<ClipSnapshot>& clips) { applyRefresh(planRefresh(clips)); }

AspectRatioCache::RefreshPlan AspectRatioCache::planRefresh(const std::vector<ClipSnapshot>& clips,
                                                            const RatioMap& ratios, const QSet<QString>& provisional,
                                                            const QSet<QString>& measuring, const QString& storageRoot)
{
    RefreshPlan plan;
    QSet<QString> fetched;
    fetched.reserve(qsizetype(clips.size()));
    for (const auto& c : clips)
        fetched.insert(c.objectURI);
    for (auto it = ratios.begin(); it != ratios.end(); ++it) {
        if (!fetched.contains(it.key()))
            plan.pruned << it.key();
    }
    for (const auto& c : clips) {
        if (c.isNote() || c.fileName.value_or(QString()).isEmpty() || measuring.contains(c.objectURI))
            continue;
        // The disk is looked at only for provisional ratios; a final one is not measured again
        // while its clip is listed.
        const bool has = ratios.contains(c.objectURI);
        // A provisional ratio is measured again once the original is here.
        if (has && !(provisional.contains(c.objectURI) && originalExists(storageRoot, *c.fileName)))
            continue;
        plan.job.push_back({c.objectURI, *c.fileName, c.hasPreview, c.hasAsset});
    }
    return plan;
}

void AspectRatioCache::applyRefresh(const RefreshPlan& plan)
{
    bool pruned = false;
    for (const QString& uri : plan.pruned) {
        m_provisional.remove(uri);
        // remove stands first so that it runs for each URI; after pruned it would be skipped from
        // the first hit on.
        pruned = m_ratios.remove(uri) > 0 || pruned;
    }
    if (pruned) {
        save();
        emit ratiosChanged();
    }
    std::vector<JobItem> job;
    if (m_measuring.isEmpty()) {
        job = plan.job;
    } else {
        // The plan may be older than a job started since, so URIs now being measured are left out.
        for (const auto& item : plan.job) {
            if (!m_measuring.contains(item.uri))
                job.push_back(item);
        }
    }
    if (!job.empty())
        startMeasuring(std::move(job));
}

// Runs on the pool thread, and so does the loader. An original that cannot be read falls through
// to the preview, then the thumbnail. Without a result the URI just leaves m_measuring, and a
// later refresh can try it again.
std::optional<AspectRatioCache::Measured> AspectRatioCache::measure(const JobItem& item, const QString& storageRoot,
                                                                     const BytesLoader& loader)
{
    if (originalExists(storageRoot, item.fileName)) {
        if (const auto r = ratioOf(media::ImageInput(*joinSafe(storageRoot, item.fileName))))
            return Measured{*r, true};
    }
    for (const Bytes which : {Bytes::Preview, Bytes::Thumbnail}) {
        const bool present = which == Bytes::Preview ? item.hasPreview : item.hasAsset;
        if (!present || !loader)
            continue;
        if (const auto bytes = loader(item.uri, which)) {
            if (const auto r = ratioOf(media::ImageInput(*bytes)))
                return Measured{*r, false};
        }
    }
    return std::nullopt;
}

void AspectRatioCache::startMeasuring(std::vector<JobItem> job)
{
    // Marked before the job starts, so that a refresh in the meantime does not plan them again.
    for (const auto& item : job)
        m_measuring.insert(item.uri);
    QPointer<AspectRatioCache> self(this);
    const QString root = m_root;
    const BytesLoader loader = m_loader;
    m_measurePool.start([self, stopping = m_stopping, job = std::move(job), root, loader] {
        // Results go back in batches: the first measuring of a large library
        // shows ratios as they come, and no merge (nor the layout it asks
        // for) costs the GUI thread more than one batch.
        QHash<QString, Measured> results;
        QStringList uris;
        auto handOver = [&] {
            QMetaObject::invokeMethod(self.data(), [self, results, uris] {
                if (!self)
                    return;
                // uris also holds those that gave no ratio. All leave before merge, so a refresh
                // run from ratiosChanged can already plan them.
                for (const auto& uri : uris)
                    self->m_measuring.remove(uri);
                if (!results.isEmpty())
                    self->merge(results);
            }, Qt::QueuedConnection);
            results.clear();
            uris.clear();
        };
        for (const auto& item : job) {
            if (stopping->load())
                return;
            if (const auto m = measure(item, root, loader))
                results.insert(item.uri, *m);
            uris << item.uri;
            if (uris.size() >= kMergeBatch)
                handOver();
        }
        if (!uris.isEmpty() && !stopping->load())
            handOver();
    });
}

void AspectRatioCache::merge(const QHash<QString, Measured>& measured)
{
    bool changed = false;
    for (auto it = measured.begin(); it != measured.end(); ++it) {
        const bool has = m_ratios.contains(it.key());
        // Only an original replaces a ratio, and only a provisional one: 0.75 from a thumbnail
        // gives way to 1.333 from the original, and a later preview changes nothing. Even an equal
        // value counts as a change, as it is now final and belongs in the file.
        const bool replaceable = has && m_provisional.contains(it.key()) && it.value().fromOriginal;
        if (has && !replaceable)
            continue;
        m_ratios.insert(it.key(), it.value().ratio);
        if (it.value().fromOriginal)
            m_provisional.remove(it.key());
        else
            m_provisional.insert(it.key());
        changed = true;
    }
    if (!changed)
        return;
    save();
    emit ratiosChanged();
}

void AspectRatioCache::save()
{
    if (m_path.isEmpty())
        return;
    // The file's text is made on the writer thread from copies of the maps
    // (shared until the GUI thread changes them): a large map costs the GUI
    // thread nothing.
    const quint64 generation = ++*m_writeGeneration;
    // The job holds the counter and compares when it runs: if saves 4, 5 and 6 are waiting, 4 and
    // 5 return and 6 writes.
    auto latest = m_writeGeneration;
    const QString path = m_path;
    m_writer.start([ratios = m_ratios, provisional = m_provisional, generation, latest, path] {
        // A newer map is queued behind this one: it alone is written.
        if (generation != latest->load())
            return;
        QJsonObject object;
        for (auto it = ratios.begin(); it != ratios.end(); ++it) {
            // Left out, so that they are measured again after the next load.
            if (!provisional.contains(it.key()))
                object.insert(it.key(), it.value());
        }
        const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
        // QSaveFile writes to a temporary file and replaces the target on commit, which a short
        // write does not reach.
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
            file.commit(); // failures leave the previous file
    });
}

} // namespace kovi::window
