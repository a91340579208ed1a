/*
 * Turns bus calls from two desktop search services into reads of one index. A slot asks for a
 * future, whose query runs on the single worker thread of the shared DesktopSearchResults;
 * answerLater then sends the finished value as the reply, while the slot itself returns an empty
 * placeholder. A search yields identifiers only, and a further lookup per identifier builds what
 * is displayed. Opening a chosen result bypasses the worker and goes straight to a callback. Both
 * providers hold the results object by reference, so it must outlive them.
 */
#include "SearchProviders.h"

#include "DesktopSearchThumbnailFiles.h"
#include "platform/Log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QFileInfo>
#include <QImage>

namespace kovi::integration {

namespace {
QString kindDisplayOf(const QString& contentType)
{
    if (contentType == QLatin1String("movie"))
        return QStringLiteral("Video");
    if (contentType == QLatin1String("url"))
        return QStringLiteral("Link");
    if (contentType == QLatin1String("text"))
        return QStringLiteral("Note");
    // Also the label of a content type not named above, so an unknown type is still shown as
    // something; iconNameOf falls back the same way.
    return QStringLiteral("Image");
}

// KRunner's match types (a completion, 10, ranks below every runner's
// results).
constexpr int kKRunnerPossibleMatch = 30;
constexpr int kKRunnerExactMatch = 100;

// A themed icon name for results without a picture.
QString iconNameOf(const QString& contentType)
{
    if (contentType == QLatin1String("movie"))
        return QStringLiteral("video-x-generic");
    if (contentType == QLatin1String("url"))
        return QStringLiteral("text-html");
    if (contentType == QLatin1String("text"))
        return QStringLiteral("text-x-generic");
    return QStringLiteral("image-x-generic");
}

// Answers the bus call being served with the future's value once it is
// there, from the thread that ends it; nothing for an in-process call.
template <typename T>
void answerLater(const QDBusContext& context, QFuture<T> answer)
{
    // Checked first because the message and connection of a QDBusContext are only meaningful while
    // a bus call is being served.
    if (!context.calledFromDBus())
        return;
    // Stops Qt from sending the slot's return value. Without it the caller would receive the empty
    // placeholder as its answer.
    context.setDelayedReply(true);
    // The call and connection are copied now, since the context no longer describes this call once
    // the slot has returned. If the future has already ended, the continuation runs here at once.
    answer.then(QtFuture::Launch::Sync, [call = context.message(), bus = context.connection()](const T& value) {
        bus.send(call.createReply(QVariant::fromValue(value)));
    });
}
} // namespace

// --- Shared ---------------------------------------------------------------------

DesktopSearchResults::DesktopSearchResults(QString databasePath, std::function<void(const QString&)> open)
    : m_path(std::move(databasePath)), m_open(std::move(open))
{
    // One thread, kept: reads run first come, first served, and the index
    // connection stays with the thread that opened it.
    m_worker.setMaxThreadCount(1);
    // A negative timeout keeps an idle thread alive. With the default one it would end after a
    // pause, and the next read would use the connection from a different thread.
    m_worker.setExpiryTimeout(-1);
}

// Queued reads hold a plain pointer to this object and use m_db, so they have to end before any
// member is destroyed.
DesktopSearchResults::~DesktopSearchResults() { m_worker.waitForDone(); }

// Opens the index on first use and tries again on each later read until that succeeds, so an index
// created after startup is picked up without a restart.
DesktopSearchIndexDatabase* DesktopSearchResults::database()
{
    if (!m_db) {
        if (!QFileInfo::exists(m_path))
            return nullptr; // nothing indexed yet; the writer creates it
        auto db = std::make_unique<DesktopSearchIndexDatabase>();
        if (Status s = db->open(m_path); !s) {
            KOVI_LOG_WARN("desktop-search") << "search index unreadable:" << log::redact(s.error().description());
            return nullptr;
        }
        // Kept only after a successful open, so a non-null m_db means an opened connection.
        m_db = std::move(db);
    }
    return m_db.get();
}

// An index that is missing or cannot be opened gives an empty list, which callers cannot tell from
// a search without hits.
QStringList DesktopSearchResults::search(const QStringList& terms)
{
    auto* db = database();
    if (!db)
        return {};
    return m_analyzer ? db->search(terms, kResultLimit, *m_analyzer) : db->search(terms, kResultLimit);
}

std::optional<SearchableItem> DesktopSearchResults::item(const QString& identifier)
{
    auto* db = database();
    return db ? db->item(identifier) : std::nullopt;
}

std::optional<QString> DesktopSearchResults::thumbnailFile(const SearchableItem& item)
{
    if (!item.thumbnailJPEG)
        return std::nullopt;
    const DesktopSearchThumbnailFiles files(m_path);
    // The file test comes first, so a thumbnail already on disk is not rewritten. When storing
    // fails too, the caller gets nothing and falls back to a themed icon.
    const QString path = files.pathFor(item.identifier);
    // The writer keeps the file; one lost (or from before the files were
    // kept) is written again from the index.
    if (QFileInfo(path).isFile() || files.store(item.identifier, *item.thumbnailJPEG))
        return path;
    return std::nullopt;
}

QString DesktopSearchResults::displayTitle(const SearchableItem& item)
{
    // An item of type "url" without a title is shown as "Link".
    return item.title.value_or(kindDisplayOf(item.contentType));
}

QString DesktopSearchResults::displayDescription(const SearchableItem& item)
{
    // Line breaks and runs of spaces are collapsed before the cut, so the 200 characters are not
    // spent on whitespace.
    if (item.contentDescription && !item.contentDescription->isEmpty())
        return item.contentDescription->simplified().left(200);
    // A "movie" with keywords a, b, c and d gives "Video · a · b · c"; mid() accepts shorter
    // lists, so without keywords only the kind is left.
    QStringList parts{kindDisplayOf(item.contentType)};
    parts << item.keywords.mid(0, 3);
    return parts.join(QStringLiteral(" \u00B7 "));
}

// --- GNOME Shell ----------------------------------------------------------------

GnomeSearchProvider::GnomeSearchProvider(DesktopSearchResults& results, std::function<void(const QString&)> launchSearch,
                                         QObject* parent)
    : QObject(parent), m_results(results), m_launchSearch(std::move(launchSearch))
{
}

QFuture<QStringList> GnomeSearchProvider::resultSet(const QStringList& terms)
{
    // The terms are captured by value because the query runs later on the worker, when the slot's
    // arguments may be gone.
    return m_results.read<QStringList>([terms](DesktopSearchResults& results) { return results.search(terms); });
}

QFuture<QList<QVariantMap>> GnomeSearchProvider::resultMetas(const QStringList& identifiers)
{
    return m_results.read<QList<QVariantMap>>([identifiers](DesktopSearchResults& results) {
        QList<QVariantMap> metas;
        for (const QString& id : identifiers) {
            const auto item = results.item(id);
            if (!item)
                continue;
            QVariantMap meta;
            // Skipped items make the answer shorter than the request, so a map is matched to its
            // identifier by this entry and not by position.
            meta.insert(QStringLiteral("id"), id);
            meta.insert(QStringLiteral("name"), DesktopSearchResults::displayTitle(*item));
            meta.insert(QStringLiteral("description"), DesktopSearchResults::displayDescription(*item));
            // A file path is a valid serialized icon; others get a themed icon.
            meta.insert(QStringLiteral("gicon"), results.thumbnailFile(*item).value_or(iconNameOf(item->contentType)));
            metas << meta;
        }
        return metas;
    });
}

QStringList GnomeSearchProvider::GetInitialResultSet(const QStringList& terms)
{
    answerLater(*this, resultSet(terms));
    return {};
}

QStringList GnomeSearchProvider::GetSubsearchResultSet(const QStringList& previousResults, const QStringList& terms)
{
    Q_UNUSED(previousResults);
    answerLater(*this, resultSet(terms));
    return {};
}

QList<QVariantMap> GnomeSearchProvider::GetResultMetas(const QStringList& identifiers)
{
    answerLater(*this, resultMetas(identifiers));
    return {};
}

void GnomeSearchProvider::ActivateResult(const QString& identifier, const QStringList& terms, uint timestamp)
{
    Q_UNUSED(terms);
    Q_UNUSED(timestamp);
    // Runs on the calling thread without a lookup, so the identifier may name an item that has
    // since left the index.
    m_results.open(identifier);
}

void GnomeSearchProvider::LaunchSearch(const QStringList& terms, uint timestamp)
{
    Q_UNUSED(timestamp);
    // The callback is optional. The terms "red" and "car" reach it as the text "red car".
    if (m_launchSearch)
        m_launchSearch(terms.join(u' ').simplified());
}

// --- KRunner --------------------------------------------------------------------

KRunnerProvider::KRunnerProvider(DesktopSearchResults& results, QObject* parent) : QObject(parent), m_results(results)
{
    // Done on construction so that the types are known to Qt D-Bus before this object can serve a
    // call; unregistered custom types cannot be marshalled.
    registerTypes();
}

void KRunnerProvider::registerTypes()
{
    qDBusRegisterMetaType<KRunnerAction>();
    qDBusRegisterMetaType<QList<KRunnerAction>>();
    // Needed although no method returns it directly: it travels inside a variant in a match's
    // properties.
    qDBusRegisterMetaType<KRunnerIconData>();
    qDBusRegisterMetaType<KRunnerMatch>();
    qDBusRegisterMetaType<QList<KRunnerMatch>>();
    qDBusRegisterMetaType<QList<QVariantMap>>();
}

// No extra actions are offered, which is why Run can ignore its actionId.
QList<KRunnerAction> KRunnerProvider::Actions() { return {}; }

QFuture<QList<KRunnerMatch>> KRunnerProvider::matches(const QString& query)
{
    return m_results.read<QList<KRunnerMatch>>([query](DesktopSearchResults& results) {
        QList<KRunnerMatch> matches;
        // The whole query is passed as a single term; it is not split into words here.
        const QStringList ids = results.search({query});
        // The rank counts skipped items as well, so a missing item leaves a gap in the relevances
        // and does not move the others up.
        for (qsizetype rank = 0; rank < ids.size(); ++rank) {
            const auto item = results.item(ids.at(rank));
            if (!item)
                continue;
            KRunnerMatch m;
            // Comes back as the matchId of Run, which opens it as an item identifier.
            m.id = item->identifier;
            // This text is also what the query is compared with below, ignoring case and extra
            // spaces: " holiday " is an exact match for "Holiday".
            m.text = DesktopSearchResults::displayTitle(*item);
            m.iconName = iconNameOf(item->contentType);
            // An exact title is KRunner's exact match; others are possible
            // matches, ranked among other runners' by relevance.
            m.type = m.text.compare(query.simplified(), Qt::CaseInsensitive) == 0 ? kKRunnerExactMatch
                                                                                  : kKRunnerPossibleMatch;
            // With three ids the divisor is 4, giving 1.0, 0.75 and 0.5; the added one keeps the
            // last match above zero.
            m.relevance = 1.0 - double(rank) / double(ids.size() + 1); // the index's order, best first
            m.properties.insert(QStringLiteral("subtext"), DesktopSearchResults::displayDescription(*item));
            // KRunner takes no icon file, only a themed name or the pixels.
            if (item->thumbnailJPEG)
                if (const auto icon = KRunnerIconData::fromJPEG(*item->thumbnailJPEG))
                    m.properties.insert(QStringLiteral("icon-data"), QVariant::fromValue(*icon));
            matches << m;
        }
        return matches;
    });
}

QList<KRunnerMatch> KRunnerProvider::Match(const QString& query)
{
    answerLater(*this, matches(query));
    return {};
}

void KRunnerProvider::Run(const QString& matchId, const QString& actionId)
{
    Q_UNUSED(actionId);
    m_results.open(matchId);
}

// The order of the fields is the wire format, here (sss), and must stay the same in the reading
// operator. The structure calls make them one D-Bus struct instead of three separate values.
QDBusArgument& operator<<(QDBusArgument& arg, const KRunnerAction& action)
{
    arg.beginStructure();
    arg << action.id << action.text << action.iconName;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, KRunnerAction& action)
{
    arg.beginStructure();
    arg >> action.id >> action.text >> action.iconName;
    arg.endStructure();
    return arg;
}

std::optional<KRunnerIconData> KRunnerIconData::fromJPEG(const QByteArray& jpeg)
{
    // RGB888 fits the struct's defaults of 8 bits, 3 channels and no alpha. A failed decode stays
    // null through the conversion, so one test afterwards covers both steps.
    const QImage image = QImage::fromData(jpeg, "JPEG").convertToFormat(QImage::Format_RGB888);
    if (image.isNull())
        return std::nullopt;
    KRunnerIconData icon;
    icon.width = image.width();
    icon.height = image.height();
    // QImage pads rows to a multiple of four bytes, so this can exceed three times the width: 101
    // pixels take 303 bytes but a stride of 304.
    icon.rowStride = int(image.bytesPerLine());
    // Copies the pixels, padding included, because the image is gone after the return.
    icon.data = QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
    return icon;
}

// Written as (iiibiiay); the receiver reads the fields by position, so none may be moved or change
// its type.
QDBusArgument& operator<<(QDBusArgument& arg, const KRunnerIconData& icon)
{
    arg.beginStructure();
    arg << icon.width << icon.height << icon.rowStride << icon.hasAlpha << icon.bitsPerSample << icon.channels
        << icon.data;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, KRunnerIconData& icon)
{
    arg.beginStructure();
    arg >> icon.width >> icon.height >> icon.rowStride >> icon.hasAlpha >> icon.bitsPerSample >> icon.channels >>
        icon.data;
    arg.endStructure();
    return arg;
}

// Written as (sssida{sv}); the variant map at the end can carry further properties without
// changing the signature.
QDBusArgument& operator<<(QDBusArgument& arg, const KRunnerMatch& match)
{
    arg.beginStructure();
    arg << match.id << match.text << match.iconName << match.type << match.relevance << match.properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, KRunnerMatch& match)
{
    arg.beginStructure();
    arg >> match.id >> match.text >> match.iconName >> match.type >> match.relevance >> match.properties;
    arg.endStructure();
    return arg;
}

} // namespace kovi::integration
