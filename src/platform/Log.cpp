#include "Log.h"

#include <QHash>
#include <QMutex>
#include <memory>

namespace kovi::log {

const QLoggingCategory& category(const char* area)
{
    static QMutex mutex;
    static QHash<QByteArray, std::shared_ptr<QByteArray>> names;
    static QHash<QByteArray, std::shared_ptr<QLoggingCategory>> categories;
    QMutexLocker lock(&mutex);
    const QByteArray key(area);
    auto it = categories.find(key);
    if (it != categories.end())
        return **it;
    // QLoggingCategory keeps the pointer to its name, so the name must live as long.
    auto name = std::make_shared<QByteArray>("kovi." + key);
    auto cat = std::make_shared<QLoggingCategory>(name->constData(), QtInfoMsg);
    names.insert(key, name);
    categories.insert(key, cat);
    return *cat;
}

bool privateValuesShown()
{
    static const bool shown = qEnvironmentVariable("KOVI_LOG_PRIVATE") == QLatin1String("1");
    return shown;
}

QString redact(const QString& value)
{
    return privateValuesShown() ? value : QStringLiteral("<private>");
}

} // namespace kovi::log
