#pragma once
// Height ÷ width of each clip's image, so the grid sizes cards without
// decoding. Kept in "aspect-ratios.json" (object URI → ratio), pruned to the
// fetched clips, and filled by measuring image headers off the GUI thread.
//
// Ratios measured from the clip's own file are final. A ratio measured from
// the small preview or the stored card thumbnail (which may be cropped) is
// provisional: it is used, but kept out of the file and replaced once the
// original can be measured. The file is written by one serial writer where
// the latest map wins, so an older map never lands last.
#include "ClipSnapshot.h"
#include "MasonryLayout.h"
#include "media/Vips.h"

#include <QObject>
#include <QSet>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>

namespace kovi::window {

// The pixel size with the EXIF orientation applied (5–8 swap the sides);
// nothing unless both sides are positive. Reads the header only.
std::optional<QSizeF> orientedPixelSize(const media::ImageInput& input);

class AspectRatioCache : public QObject {
    Q_OBJECT
public:
    enum class Bytes { Preview, Thumbnail };
    // Reads a clip's preview or stored thumbnail bytes; runs on a worker thread.
    using BytesLoader = std::function<std::optional<QByteArray>(const QString& objectURI, Bytes which)>;
    // Whether an object URI still names an object of the store.
    using Resolver = std::function<bool(const QString& objectURI)>;

    AspectRatioCache(QString filePath, QString storageRoot, BytesLoader loader, QObject* parent = nullptr);
    ~AspectRatioCache() override; // stops measuring after the clip under way, waits for writing

    // Reads the file; entries the resolver refuses are dropped. A missing or
    // corrupt file gives an empty map.
    void load(const Resolver& resolves);
    const RatioMap& ratios() const { return m_ratios; }
    bool isProvisional(const QString& uri) const { return m_provisional.contains(uri); }

    // Drops entries of clips no longer fetched (saving when anything went),
    // then measures the clips without a final ratio: not notes, with a file name.
    void refresh(const std::vector<ClipSnapshot>& clips);

    struct JobItem {
        QString uri;
        QString fileName;
        bool hasPreview = false;
        bool hasAsset = false;
    };
    // What a refresh does for a list of clips, worked out from copies of the
    // cache's maps so that a large list can be planned on a worker thread.
    struct RefreshPlan {
        QStringList pruned;         // entries of clips no longer fetched
        std::vector<JobItem> job;   // clips to measure
    };
    RefreshPlan planRefresh(const std::vector<ClipSnapshot>& clips) const
    {
        return planRefresh(clips, m_ratios, m_provisional, m_measuring, m_root);
    }
    static RefreshPlan planRefresh(const std::vector<ClipSnapshot>& clips, const RatioMap& ratios,
                                   const QSet<QString>& provisional, const QSet<QString>& measuring,
                                   const QString& storageRoot);
    // Carries a plan out on the GUI thread; items queued since it was made are
    // not measured twice.
    void applyRefresh(const RefreshPlan& plan);
    QSet<QString> provisional() const { return m_provisional; }
    QSet<QString> measuring() const { return m_measuring; }
    QString storageRoot() const { return m_root; }

    struct Measured {
        double ratio = 0;
        bool fromOriginal = true;
    };
    // Measured ratios come back to the GUI thread at most this many at a time.
    static constexpr int kMergeBatch = 256;
    // Adds measured ratios: a new entry, or an original over a provisional one;
    // a final ratio is never replaced. Saves when the map changed.
    void merge(const QHash<QString, Measured>& measured);

    // Measures one item: the file, else the preview, else the stored thumbnail.
    static std::optional<Measured> measure(const JobItem& item, const QString& storageRoot, const BytesLoader& loader);

    // Waits until queued measuring and writing are done (tests, shutdown).
    void drain();

signals:
    void ratiosChanged();

private:
    void save();
    void startMeasuring(std::vector<JobItem> job);

    QString m_path;
    QString m_root;
    BytesLoader m_loader;
    RatioMap m_ratios;
    QSet<QString> m_provisional;
    QSet<QString> m_measuring; // URIs of queued or running jobs
    QThreadPool m_measurePool;
    QThreadPool m_writer; // one thread: writes run in order
    std::shared_ptr<std::atomic<quint64>> m_writeGeneration = std::make_shared<std::atomic<quint64>>(0);
    // Raised when the cache goes (quitting): measuring stops before the next clip.
    std::shared_ptr<std::atomic<bool>> m_stopping = std::make_shared<std::atomic<bool>>(false);
};

} // namespace kovi::window
