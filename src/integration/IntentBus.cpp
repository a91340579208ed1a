/*
 * Offers the intents as D-Bus methods. Each slot packs its parameters into a JSON object and hands
 * it to one shared helper, which runs the intent and sends the reply itself once the result is
 * there. The values the slots return are therefore placeholders that never reach the caller.
 * Whether the reply carries a second, JSON argument is decided by the slot and must agree with its
 * signature.
 */
#include "IntentBus.h"

#include "IntentService.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kovi::integration {

IntentBus::IntentBus(IntentService& intents, QObject* parent) : QObject(parent), m_intents(intents) {}

void IntentBus::answerLater(const QString& intent, const QJsonObject& arguments, bool withEntities)
{
    // Tells Qt not to send the slot's return value as the reply. Without it the caller would get
    // the empty string at once, and the real answer would come too late.
    setDelayedReply(true);
    // message() and connection() hold only while the slot runs, so both are copied for the
    // callback, which may run after it has returned. The callback does not capture this object
    // either.
    const QDBusMessage call = message();
    QDBusConnection bus = connection();
    m_intents.perform(IntentCall{intent, arguments}, [call, bus, withEntities](const IntentResult& result) mutable {
        if (!result.ok()) {
            // The intent's error name becomes the last part of the D-Bus error name, so scripts
            // can tell failures apart without reading the text.
            bus.send(call.createErrorReply(IntentBus::kInterface + QStringLiteral(".Error.") + result.errorName,
                                           *result.error));
            return;
        }
        QDBusMessage reply = call.createReply(result.dialog);
        // The argument order follows the slot signature: the return value (the dialog line) comes
        // first, then entitiesJson.
        if (withEntities)
            reply << QString::fromUtf8(QJsonDocument(result.entities).toJson(QJsonDocument::Compact));
        bus.send(reply);
    });
}

QString IntentBus::SaveFiles(const QStringList& paths)
{
    // Paths go on as received; unlike the command line, no working directory is applied to them
    // here.
    answerLater(QStringLiteral("saveFiles"), {{QStringLiteral("files"), QJsonArray::fromStringList(paths)}}, false);
    return {};
}

QString IntentBus::SaveLink(const QString& url)
{
    answerLater(QStringLiteral("saveLink"), {{QStringLiteral("url"), url}}, false);
    return {};
}

QString IntentBus::SaveNote(const QString& text, const QString& title)
{
    QJsonObject args{{QStringLiteral("text"), text}};
    // D-Bus methods have no optional parameters, so an empty title stands for none and the key is
    // left out.
    if (!title.isEmpty())
        args.insert(QStringLiteral("title"), title);
    answerLater(QStringLiteral("saveNote"), args, false);
    return {};
}

QString IntentBus::Search(const QString& query, const QString& collection, const QString& kind, int limit,
                          QString& entitiesJson)
{
    // Empty texts and a limit of 0 leave the collection, kind and limit out.
    QJsonObject args{{QStringLiteral("query"), query}};
    if (!collection.isEmpty())
        args.insert(QStringLiteral("collection"), collection);
    if (!kind.isEmpty())
        args.insert(QStringLiteral("kind"), kind);
    if (limit != 0)
        args.insert(QStringLiteral("limit"), limit);
    answerLater(QStringLiteral("search"), args, true);
    // Only satisfies the out parameter; the caller's JSON comes from the delayed reply.
    entitiesJson.clear();
    return {};
}

QString IntentBus::OpenItem(const QString& item)
{
    answerLater(QStringLiteral("openItem"), {{QStringLiteral("item"), item}}, false);
    return {};
}

QString IntentBus::OpenCollection(const QString& collection)
{
    answerLater(QStringLiteral("openCollection"), {{QStringLiteral("collection"), collection}}, false);
    return {};
}

QString IntentBus::AddToCollection(const QStringList& items, const QString& collection)
{
    answerLater(QStringLiteral("addToCollection"),
                {{QStringLiteral("items"), QJsonArray::fromStringList(items)},
                 {QStringLiteral("collection"), collection}},
                false);
    return {};
}

QString IntentBus::AddTags(const QStringList& items, const QStringList& tags, bool replace)
{
    answerLater(QStringLiteral("addTags"),
                {{QStringLiteral("items"), QJsonArray::fromStringList(items)},
                 {QStringLiteral("tags"), QJsonArray::fromStringList(tags)},
                 {QStringLiteral("replace"), replace}},
                false);
    return {};
}

QString IntentBus::ListCollections(const QString& matching, QString& entitiesJson)
{
    // An empty text is passed on as it is, not left out as Search does with its filters.
    answerLater(QStringLiteral("listCollections"), {{QStringLiteral("matching"), matching}}, true);
    entitiesJson.clear();
    return {};
}

QString IntentBus::Capture(const QString& kind)
{
    answerLater(QStringLiteral("capture"), {{QStringLiteral("kind"), kind}}, false);
    return {};
}

QString IntentBus::SaveClipboard()
{
    answerLater(QStringLiteral("saveClipboard"), {}, false);
    return {};
}

} // namespace kovi::integration
