#pragma once
// The intents on the session bus (interface "app.kovi.Intents"), for desktop
// automation tools and scripts: the same IntentService the command line
// reaches. A method answers with the intent's dialog line; a failing intent
// answers with the D-Bus error "app.kovi.Intents.Error.<name>" carrying the
// intent's error text. Search and ListCollections also return the entities
// found, as JSON text.
#include <QDBusContext>
#include <QObject>
#include <QStringList>

namespace kovi::integration {

class IntentService;
struct IntentResult;

class IntentBus : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "app.kovi.Intents")
public:
    static inline const QString kInterface = QStringLiteral("app.kovi.Intents");

    explicit IntentBus(IntentService& intents, QObject* parent = nullptr);

public slots:
    QString SaveFiles(const QStringList& paths);
    QString SaveLink(const QString& url);
    QString SaveNote(const QString& text, const QString& title);
    QString Search(const QString& query, const QString& collection, const QString& kind, int limit,
                   QString& entitiesJson);
    QString OpenItem(const QString& item);
    QString OpenCollection(const QString& collection);
    QString AddToCollection(const QStringList& items, const QString& collection);
    QString AddTags(const QStringList& items, const QStringList& tags, bool replace);
    QString ListCollections(const QString& matching, QString& entitiesJson);
    // kind: "area", "fullscreen" or "window".
    QString Capture(const QString& kind);
    QString SaveClipboard();

private:
    // Runs the intent and answers the bus call with its result, now or when
    // the intent answers.
    void answerLater(const QString& intent, const QJsonObject& arguments, bool withEntities);

    IntentService& m_intents;
};

} // namespace kovi::integration
