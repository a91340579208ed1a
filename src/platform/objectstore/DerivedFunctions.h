#pragma once
// Derived text functions: pure functions of one text attribute (such as a
// tag's duplicate key) that the store can index and compare in SQL as
// "kovi_<name>(column)", and evaluate the same way in memory. A function is
// registered once, before the store opens; its version is recorded in the
// store so that indexes over it are rebuilt when its rules change.
#include <QString>
#include <functional>
#include <vector>

namespace kovi::os {

struct DerivedFunction {
    QString name;
    int version = 1;
    std::function<QString(const QString&)> fn;
    QString sqlName() const { return QStringLiteral("kovi_") + name; }
};

void registerDerivedFunction(const QString& name, int version, std::function<QString(const QString&)> fn);
const DerivedFunction* derivedFunction(const QString& name);
std::vector<DerivedFunction> derivedFunctions();
// "name:version" of every function, sorted, joined by ","; kept in the store.
QString derivedFunctionsSignature();

} // namespace kovi::os
