/*
 * Keeps one process-wide list of named text functions behind a mutex. Registering a known name
 * replaces its version and function in place. Lookups return a pointer into the list, while the
 * signature works from a copy.
 */
#include "DerivedFunctions.h"

#include <QMutex>
#include <QStringList>
#include <deque>

namespace kovi::os {

namespace {
QMutex g_mutex;
std::deque<DerivedFunction>& registry()
{
    // A deque's push_back leaves existing elements where they are, so pointers from
    // derivedFunction stay valid as more functions are added.
    static std::deque<DerivedFunction> functions;
    return functions;
}
} // namespace

void registerDerivedFunction(const QString& name, int version, std::function<QString(const QString&)> fn)
{
    QMutexLocker lock(&g_mutex);
    for (auto& f : registry())
        if (f.name == name) {
            f.version = version;
            f.fn = std::move(fn);
            return;
        }
    registry().push_back(DerivedFunction{name, version, std::move(fn)});
}

const DerivedFunction* derivedFunction(const QString& name)
{
    QMutexLocker lock(&g_mutex);
    for (const auto& f : registry())
        if (f.name == name)
            return &f;
    return nullptr;
}

std::vector<DerivedFunction> derivedFunctions()
{
    QMutexLocker lock(&g_mutex);
    return {registry().begin(), registry().end()};
}

QString derivedFunctionsSignature()
{
    QStringList parts;
    for (const auto& f : derivedFunctions())
        parts << QStringLiteral("%1:%2").arg(f.name).arg(f.version);
    // Sorting makes the signature independent of registration order.
    parts.sort();
    return parts.join(',');
}

} // namespace kovi::os
