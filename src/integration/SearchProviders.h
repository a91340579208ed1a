#pragma once
// The desktop search index as the desktops' search boxes reach it over the
// session bus: GNOME Shell's search provider interface
// (org.gnome.Shell.SearchProvider2) and KDE KRunner's
// (org.kde.krunner1). Both read the index file on a worker of their own (one
// thread, which keeps the connection it opens on first use) and answer a
// search over the bus from there, so a slow read never holds up the GUI
// thread; a chosen result opens on the GUI thread.
#include "DesktopSearchIndexDatabase.h"

#include <QDBusArgument>
#include <QDBusContext>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QStringList>
#include <QThreadPool>
#include <QVariantMap>
#include <functional>
#include <memory>

namespace kovi::integration {

// What both providers share: the reads of the index on their worker and
// the opening of a result.
class DesktopSearchResults {
public:
    static constexpr int kResultLimit = 20;

    // open: shows the clip of an item identifier in the library window.
    DesktopSearchResults(QString databasePath, std::function<void(const QString& identifier)> open);
    // Waits for the reads asked for.
    ~DesktopSearchResults();
    // Before the first read: the words are read as the library's search
    // reads them (see DesktopSearchIndexDatabase::search); the analyzer
    // outlives the results.
    void useWordRules(const LanguageAnalyzer* analyzer) { m_analyzer = analyzer; }

    // Runs query on the worker, after the reads asked for before it; the
    // future ends with its answer there (waiting on it never runs the query
    // on the waiting thread).
    template <typename T>
    QFuture<T> read(std::function<T(DesktopSearchResults&)> query)
    {
        auto promise = std::make_shared<QPromise<T>>();
        QFuture<T> future = promise->future();
        promise->start();
        m_worker.start([this, promise, query = std::move(query)] {
            promise->addResult(query(*this));
            promise->finish();
        });
        return future;
    }

    // On the worker only (through read()).
    QStringList search(const QStringList& terms);
    std::optional<SearchableItem> item(const QString& identifier);
    // The path of the item's thumbnail file, when it has a thumbnail.
    std::optional<QString> thumbnailFile(const SearchableItem& item);

    void open(const QString& identifier) { m_open(identifier); }

    // The line shown for an item: its title, else its kind.
    static QString displayTitle(const SearchableItem& item);
    static QString displayDescription(const SearchableItem& item);

private:
    DesktopSearchIndexDatabase* database();

    QString m_path;
    std::function<void(const QString&)> m_open;
    const LanguageAnalyzer* m_analyzer = nullptr;
    std::unique_ptr<DesktopSearchIndexDatabase> m_db; // the worker's
    QThreadPool m_worker;
};

// The slots that read the index answer their bus call later, from the
// worker (their return value is not used); in-process callers use the
// futures.
class GnomeSearchProvider : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Shell.SearchProvider2")
public:
    // launchSearch: shows the library window searching for the terms.
    explicit GnomeSearchProvider(DesktopSearchResults& results, std::function<void(const QString& text)> launchSearch,
                                 QObject* parent = nullptr);

    // A narrower search may also find items the first one cut off, so a
    // subsearch is a search too.
    QFuture<QStringList> resultSet(const QStringList& terms);
    // Unknown identifiers are left out.
    QFuture<QList<QVariantMap>> resultMetas(const QStringList& identifiers);

public slots:
    QStringList GetInitialResultSet(const QStringList& terms);
    QStringList GetSubsearchResultSet(const QStringList& previousResults, const QStringList& terms);
    QList<QVariantMap> GetResultMetas(const QStringList& identifiers);
    void ActivateResult(const QString& identifier, const QStringList& terms, uint timestamp);
    void LaunchSearch(const QStringList& terms, uint timestamp);

private:
    DesktopSearchResults& m_results;
    std::function<void(const QString&)> m_launchSearch;
};

struct KRunnerAction {
    QString id;
    QString text;
    QString iconName;
};

// A picture handed to KRunner in a match's "icon-data" property: raw 8-bit
// RGB rows (the notification image layout).
struct KRunnerIconData {
    int width = 0;
    int height = 0;
    int rowStride = 0;
    bool hasAlpha = false;
    int bitsPerSample = 8;
    int channels = 3;
    QByteArray data;

    // Nothing when the JPEG cannot be decoded.
    static std::optional<KRunnerIconData> fromJPEG(const QByteArray& jpeg);
};

struct KRunnerMatch {
    QString id;
    QString text;
    QString iconName;
    int type = 0; // KRunner's match types: 30 possible, 100 exact (10 would rank below every runner)
    double relevance = 0;
    QVariantMap properties;
};

// Match answers its bus call later, from the worker, as the GNOME
// provider's searches do.
class KRunnerProvider : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.krunner1")
public:
    explicit KRunnerProvider(DesktopSearchResults& results, QObject* parent = nullptr);

    // Registers the D-Bus types of the interface (once per process is enough;
    // repeating it is harmless).
    static void registerTypes();

    QFuture<QList<KRunnerMatch>> matches(const QString& query);

public slots:
    QList<KRunnerAction> Actions();
    QList<KRunnerMatch> Match(const QString& query);
    void Run(const QString& matchId, const QString& actionId);

private:
    DesktopSearchResults& m_results;
};

QDBusArgument& operator<<(QDBusArgument& arg, const KRunnerAction& action);
const QDBusArgument& operator>>(const QDBusArgument& arg, KRunnerAction& action);
QDBusArgument& operator<<(QDBusArgument& arg, const KRunnerIconData& icon);
const QDBusArgument& operator>>(const QDBusArgument& arg, KRunnerIconData& icon);
QDBusArgument& operator<<(QDBusArgument& arg, const KRunnerMatch& match);
const QDBusArgument& operator>>(const QDBusArgument& arg, KRunnerMatch& match);

} // namespace kovi::integration

Q_DECLARE_METATYPE(kovi::integration::KRunnerAction)
Q_DECLARE_METATYPE(kovi::integration::KRunnerMatch)
Q_DECLARE_METATYPE(kovi::integration::KRunnerIconData)
