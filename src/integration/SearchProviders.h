#pragma once
// The desktop search index as the desktops' search boxes reach it over the
// session bus: GNOME Shell's search provider interface
// (org.gnome.Shell.SearchProvider2) and KDE KRunner's
// (org.kde.krunner1). Both read the index file on the GUI thread (a
// connection of their own, opened on first use) and open a chosen result
// through the indexer's openClip().
#include "DesktopSearchIndexDatabase.h"

#include <QDBusArgument>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>

namespace kovi::integration {

// What both providers share: the search and the opening of a result.
class DesktopSearchResults {
public:
    static constexpr int kResultLimit = 20;

    // open: shows the clip of an item identifier in the library window.
    DesktopSearchResults(QString databasePath, std::function<void(const QString& identifier)> open);

    QStringList search(const QStringList& terms);
    std::optional<SearchableItem> item(const QString& identifier);
    void open(const QString& identifier) { m_open(identifier); }
    // The path of the item's thumbnail file, when it has a thumbnail.
    std::optional<QString> thumbnailFile(const SearchableItem& item);

    // The line shown for an item: its title, else its kind.
    static QString displayTitle(const SearchableItem& item);
    static QString displayDescription(const SearchableItem& item);

private:
    DesktopSearchIndexDatabase* database();

    QString m_path;
    std::function<void(const QString&)> m_open;
    std::unique_ptr<DesktopSearchIndexDatabase> m_db;
};

class GnomeSearchProvider : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Shell.SearchProvider2")
public:
    explicit GnomeSearchProvider(DesktopSearchResults& results, std::function<void()> showLibrary,
                                 QObject* parent = nullptr);

public slots:
    QStringList GetInitialResultSet(const QStringList& terms);
    QStringList GetSubsearchResultSet(const QStringList& previousResults, const QStringList& terms);
    QList<QVariantMap> GetResultMetas(const QStringList& identifiers);
    void ActivateResult(const QString& identifier, const QStringList& terms, uint timestamp);
    void LaunchSearch(const QStringList& terms, uint timestamp);

private:
    DesktopSearchResults& m_results;
    std::function<void()> m_showLibrary;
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
    int type = 0; // 10: possible match; 70: exact
    double relevance = 0;
    QVariantMap properties;
};

class KRunnerProvider : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.krunner1")
public:
    explicit KRunnerProvider(DesktopSearchResults& results, QObject* parent = nullptr);

    // Registers the D-Bus types of the interface (once per process is enough;
    // repeating it is harmless).
    static void registerTypes();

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
