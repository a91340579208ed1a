#include "Predicate.h"

#include "DerivedFunctions.h"
#include "Model.h"
#include "Object.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

namespace kovi::os {

namespace {

using Node = Predicate::Node;
using Op = Predicate::Op;

// The value as stored in SQLite: UUIDs as upper-case text, dates as seconds
// since 1970, Booleans as integers.
QVariant sqlValue(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::QUuid:
        return v.toUuid().toString(QUuid::WithoutBraces).toUpper();
    case QMetaType::QDateTime:
        return double(v.toDateTime().toMSecsSinceEpoch()) / 1000.0;
    case QMetaType::Bool:
        return qint64(v.toBool() ? 1 : 0);
    default:
        return v;
    }
}

QString jsonArray(const QVariantList& values)
{
    QJsonArray a;
    for (const QVariant& v : values) {
        const QVariant s = sqlValue(v);
        if (s.typeId() == QMetaType::QString)
            a.append(s.toString());
        else if (s.typeId() == QMetaType::Double)
            a.append(s.toDouble());
        else
            a.append(s.toLongLong());
    }
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

QString rowIdArray(const QList<Object*>& objects)
{
    QJsonArray a;
    for (Object* o : objects) {
        const qint64 row = o ? o->objectID().rowId() : 0;
        if (row > 0)
            a.append(row);
    }
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

QString quoted(const QString& name) { return '"' + name + '"'; }

bool valuesEqual(const QVariant& stored, const QVariant& wanted, int fold)
{
    if (!stored.isValid() || !wanted.isValid())
        return stored.isValid() == wanted.isValid();
    if (fold != FoldNone)
        return os::fold(stored.toString(), fold) == os::fold(wanted.toString(), fold);
    if (stored.typeId() == QMetaType::QUuid || wanted.typeId() == QMetaType::QUuid)
        return stored.toUuid() == wanted.toUuid();
    if (stored.typeId() == QMetaType::QDateTime)
        return stored.toDateTime().toMSecsSinceEpoch() == wanted.toDateTime().toMSecsSinceEpoch();
    if (stored.typeId() == QMetaType::QString || wanted.typeId() == QMetaType::QString)
        return stored.toString() == wanted.toString();
    return stored == wanted;
}

} // namespace

Predicate::Predicate() : m_node(std::make_shared<Node>()) {}

Predicate Predicate::equals(const QString& key, const QVariant& value, int fold)
{
    if (!value.isValid() || value.isNull())
        return isNil(key);
    return make(Node{Op::Equals, key, value, {}, {}, fold, {}});
}
Predicate Predicate::notEquals(const QString& key, const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return notNil(key);
    return make(Node{Op::NotEquals, key, value, {}, {}, FoldNone, {}});
}
Predicate Predicate::isNil(const QString& key) { return make(Node{Op::IsNil, key, {}, {}, {}, FoldNone, {}}); }
Predicate Predicate::notNil(const QString& key) { return make(Node{Op::NotNil, key, {}, {}, {}, FoldNone, {}}); }
Predicate Predicate::in(const QString& key, const QVariantList& values) { return make(Node{Op::In, key, {}, values, {}, FoldNone, {}}); }
Predicate Predicate::beginsWith(const QString& key, const QString& prefix, int fold)
{
    return make(Node{Op::BeginsWith, key, prefix, {}, {}, fold, {}});
}
Predicate Predicate::endsWith(const QString& key, const QString& suffix, int fold)
{
    return make(Node{Op::EndsWith, key, suffix, {}, {}, fold, {}});
}
Predicate Predicate::relatedTo(const QString& key, Object* target)
{
    if (!target)
        return isNil(key);
    return make(Node{Op::RelatedTo, key, {}, {}, {target}, FoldNone, {}});
}
Predicate Predicate::anyIn(const QString& key, const QList<Object*>& targets) { return make(Node{Op::AnyIn, key, {}, {}, targets, FoldNone, {}}); }
Predicate Predicate::derivedEquals(const QString& key, const QString& function, const QString& value)
{
    Node n{Op::DerivedEquals, key, value, {}, {}, FoldNone, {}};
    n.function = function;
    return make(std::move(n));
}
Predicate Predicate::countEquals(const QString& key, int n) { return make(Node{Op::CountEquals, key, n, {}, {}, FoldNone, {}}); }

Predicate Predicate::operator&&(const Predicate& other) const
{
    if (isTrue())
        return other;
    if (other.isTrue())
        return *this;
    return make(Node{Op::And, {}, {}, {}, {}, FoldNone, {*this, other}});
}
Predicate Predicate::operator||(const Predicate& other) const { return make(Node{Op::Or, {}, {}, {}, {}, FoldNone, {*this, other}}); }
Predicate Predicate::operator!() const { return make(Node{Op::Not, {}, {}, {}, {}, FoldNone, {*this}}); }

bool Predicate::usesRelationships(const EntityDescription& e) const
{
    const Node& n = *m_node;
    if (n.op == Op::True)
        return false;
    if (n.op == Op::And || n.op == Op::Or || n.op == Op::Not) {
        for (const Predicate& c : n.children)
            if (c.usesRelationships(e))
                return true;
        return false;
    }
    return e.attributeIndex(n.key) < 0;
}

bool Predicate::evaluate(const Object& object) const
{
    const Node& n = *m_node;
    const EntityDescription& e = object.entity();
    switch (n.op) {
    case Op::True:
        return true;
    case Op::And:
        return n.children[0].evaluate(object) && n.children[1].evaluate(object);
    case Op::Or:
        return n.children[0].evaluate(object) || n.children[1].evaluate(object);
    case Op::Not:
        return !n.children[0].evaluate(object);
    default:
        break;
    }
    const int attr = e.attributeIndex(n.key);
    const RelationshipDescription* rel = attr < 0 ? e.relationship(n.key) : nullptr;
    if (attr < 0 && !rel)
        return false;
    switch (n.op) {
    case Op::DerivedEquals: {
        const DerivedFunction* f = derivedFunction(n.function);
        const QVariant v = attr >= 0 ? object.value(attr) : QVariant();
        return f && v.isValid() && f->fn(v.toString()) == n.value.toString();
    }
    case Op::Equals:
        return attr >= 0 && valuesEqual(object.value(attr), n.value, n.fold);
    case Op::NotEquals:
        return attr >= 0 && !valuesEqual(object.value(attr), n.value, FoldNone);
    case Op::IsNil:
    case Op::NotNil: {
        const bool nil = attr >= 0 ? !object.value(attr).isValid() : (rel->toMany ? object.toManyCount(*rel) == 0 : object.toOne(*rel) == nullptr);
        return n.op == Op::IsNil ? nil : !nil;
    }
    case Op::In: {
        if (attr < 0)
            return false;
        const QVariant v = object.value(attr);
        for (const QVariant& w : n.values)
            if (v.isValid() && valuesEqual(v, w, FoldNone))
                return true;
        return false;
    }
    case Op::BeginsWith:
    case Op::EndsWith: {
        if (attr < 0)
            return false;
        const QVariant v = object.value(attr);
        if (!v.isValid())
            return false;
        const QString s = fold(v.toString(), n.fold);
        const QString p = fold(n.value.toString(), n.fold);
        return n.op == Op::BeginsWith ? s.startsWith(p) : s.endsWith(p);
    }
    case Op::RelatedTo:
        return rel && !rel->toMany && object.toOne(*rel) == n.objects.value(0);
    case Op::AnyIn: {
        if (!rel)
            return false;
        if (!rel->toMany)
            return n.objects.contains(object.toOne(*rel));
        for (Object* t : n.objects)
            if (t && object.toManyContains(*rel, t))
                return true;
        return false;
    }
    case Op::CountEquals:
        return rel && rel->toMany && object.toManyCount(*rel) == n.value.toInt();
    default:
        return false;
    }
}

namespace {

using Compiled = Predicate::Compiled;
using Node = Predicate::Node;
using Op = Predicate::Op;
using Storage = RelationshipDescription::Storage;

Compiled failed(const QString& why) { return Compiled{QStringLiteral("0"), {}, false, why}; }

Compiled sql(QString text, QVariantList args = {}) { return Compiled{std::move(text), std::move(args), true, {}}; }

// The column of an attribute and its folded form. They depend only on the
// attribute and the folding, so their texts are made once per thread.
const QPair<QString, QString>& columnTexts(const EntityDescription& e, int attr, const Node& n)
{
    thread_local QHash<QPair<const void*, int>, QPair<QString, QString>> texts;
    const QPair<const void*, int> textKey(&e.attributes[attr], n.fold);
    auto it = texts.constFind(textKey);
    if (it == texts.constEnd()) {
        const QString column = QStringLiteral("t0.\"") + n.key + QLatin1Char('"');
        const QString folded = n.fold != FoldNone
            ? QStringLiteral("kovi_fold(") + column + QStringLiteral(", ") + QChar(u'0' + n.fold) + QLatin1Char(')')
            : column;
        it = texts.insert(textKey, {column, folded});
    }
    return *it;
}

// A range over the (folded) text: everything that begins with the prefix
// sorts between it and it followed by the highest code point.
Compiled beginsWithSql(const Node& n, const QString& col, const QString& expr)
{
    const QString p = fold(n.value.toString(), n.fold);
    if (p.isEmpty())
        return sql(col + QStringLiteral(" IS NOT NULL"));
    return sql(QLatin1Char('(') + expr + QStringLiteral(" >= ? AND ") + expr + QStringLiteral(" < ?)"),
               {p, p + QString::fromUcs4(U"\U0010FFFF")});
}

Compiled endsWithSql(const Node& n, const QString& col, const QString& expr)
{
    const QString s = fold(n.value.toString(), n.fold);
    if (s.isEmpty())
        return sql(col + QStringLiteral(" IS NOT NULL"));
    return sql(QStringLiteral("substr(") + expr + QStringLiteral(", ?) = ?"), {qint64(-s.toUcs4().size()), s});
}

Compiled attributeSql(const Node& n, const EntityDescription& e, int attr)
{
    const auto& [col, expr] = columnTexts(e, attr, n);
    switch (n.op) {
    case Op::DerivedEquals: {
        const DerivedFunction* f = derivedFunction(n.function);
        if (!f)
            return failed(QStringLiteral("no derived function %1").arg(n.function));
        return sql(f->sqlName() + QLatin1Char('(') + col + QStringLiteral(") = ?"), {n.value.toString()});
    }
    case Op::Equals:
        return sql(expr + QStringLiteral(" = ?"),
                   {n.fold != FoldNone ? QVariant(fold(n.value.toString(), n.fold)) : sqlValue(n.value)});
    case Op::NotEquals:
        return sql(col + QStringLiteral(" IS NOT ?"), {sqlValue(n.value)});
    case Op::IsNil:
        return sql(col + QStringLiteral(" IS NULL"));
    case Op::NotNil:
        return sql(col + QStringLiteral(" IS NOT NULL"));
    case Op::In:
        if (n.values.isEmpty())
            return sql(QStringLiteral("0"));
        return sql(col + QStringLiteral(" IN (SELECT value FROM json_each(?))"), {jsonArray(n.values)});
    case Op::BeginsWith:
        return beginsWithSql(n, col, expr);
    case Op::EndsWith:
        return endsWithSql(n, col, expr);
    default:
        return failed(QStringLiteral("%1 is an attribute").arg(n.key));
    }
}

// Whether the relationship has a target (to-one) or any member (to-many).
QString presenceSql(const RelationshipDescription& rel)
{
    if (rel.toMany && rel.storage == Storage::JoinTable)
        return QStringLiteral("EXISTS (SELECT 1 FROM %1 s WHERE s.%2 = t0.rowid)")
            .arg(quoted(rel.joinTable), quoted(rel.joinSelfColumn));
    if (rel.storage == Storage::KeyHere)
        return QStringLiteral("t0.%1 IS NOT NULL").arg(quoted(rel.column));
    return QStringLiteral("EXISTS (SELECT 1 FROM %1 s WHERE s.%2 = t0.rowid)")
        .arg(quoted(rel.destinationEntity->name), quoted(rel.column));
}

Compiled relatedToSql(const Node& n, const RelationshipDescription& rel)
{
    if (rel.toMany)
        return failed(QStringLiteral("%1 is to-many").arg(n.key));
    Object* target = n.objects.value(0);
    const qint64 row = target ? target->objectID().rowId() : 0;
    if (rel.storage == Storage::KeyHere)
        return sql(QStringLiteral("t0.%1 = ?").arg(quoted(rel.column)), {row});
    return sql(QStringLiteral("EXISTS (SELECT 1 FROM %1 s WHERE s.rowid = ? AND s.%2 = t0.rowid)")
                   .arg(quoted(rel.destinationEntity->name), quoted(rel.column)),
               {row});
}

Compiled anyInSql(const Node& n, const RelationshipDescription& rel)
{
    const QVariantList ids{rowIdArray(n.objects)};
    if (!rel.toMany) {
        if (rel.storage != Storage::KeyHere)
            return failed(QStringLiteral("unsupported ANY IN on %1").arg(n.key));
        return sql(QStringLiteral("t0.%1 IN (SELECT value FROM json_each(?))").arg(quoted(rel.column)), ids);
    }
    if (rel.storage == Storage::JoinTable)
        return sql(QStringLiteral("EXISTS (SELECT 1 FROM %1 s WHERE s.%2 = t0.rowid AND s.%3 IN (SELECT value FROM json_each(?)))")
                       .arg(quoted(rel.joinTable), quoted(rel.joinSelfColumn), quoted(rel.joinOtherColumn)),
                   ids);
    return sql(QStringLiteral("EXISTS (SELECT 1 FROM %1 s WHERE s.%2 = t0.rowid AND s.rowid IN (SELECT value FROM json_each(?)))")
                   .arg(quoted(rel.destinationEntity->name), quoted(rel.column)),
               ids);
}

Compiled countEqualsSql(const Node& n, const RelationshipDescription& rel)
{
    if (!rel.toMany)
        return failed(QStringLiteral("%1 is to-one").arg(n.key));
    const QString count = rel.storage == Storage::JoinTable
        ? QStringLiteral("(SELECT COUNT(*) FROM %1 s WHERE s.%2 = t0.rowid) = ?").arg(quoted(rel.joinTable), quoted(rel.joinSelfColumn))
        : QStringLiteral("(SELECT COUNT(*) FROM %1 s WHERE s.%2 = t0.rowid) = ?").arg(quoted(rel.destinationEntity->name), quoted(rel.column));
    return sql(count, {qint64(n.value.toInt())});
}

Compiled relationshipSql(const Node& n, const RelationshipDescription& rel)
{
    switch (n.op) {
    case Op::IsNil:
        return sql(QStringLiteral("NOT ") + presenceSql(rel));
    case Op::NotNil:
        return sql(presenceSql(rel));
    case Op::RelatedTo:
        return relatedToSql(n, rel);
    case Op::AnyIn:
        return anyInSql(n, rel);
    case Op::CountEquals:
        return countEqualsSql(n, rel);
    default:
        return failed(QStringLiteral("%1 is a relationship").arg(n.key));
    }
}

} // namespace

Predicate::Compiled Predicate::compile(const EntityDescription& e) const
{
    const Node& n = *m_node;
    switch (n.op) {
    case Op::True:
        return sql(QStringLiteral("1"));
    case Op::And:
    case Op::Or: {
        const Compiled a = n.children[0].compile(e);
        const Compiled b = n.children[1].compile(e);
        if (!a.ok || !b.ok)
            return failed(a.ok ? b.error : a.error);
        return sql(QLatin1Char('(') + a.sql + (n.op == Op::And ? QStringLiteral(" AND ") : QStringLiteral(" OR ")) + b.sql
                       + QLatin1Char(')'),
                   a.args + b.args);
    }
    case Op::Not: {
        const Compiled a = n.children[0].compile(e);
        if (!a.ok)
            return a;
        return sql(QStringLiteral("(NOT %1)").arg(a.sql), a.args);
    }
    default:
        break;
    }
    if (const int attr = e.attributeIndex(n.key); attr >= 0)
        return attributeSql(n, e, attr);
    if (const RelationshipDescription* rel = e.relationship(n.key))
        return relationshipSql(n, *rel);
    return failed(QStringLiteral("%1 has no key %2").arg(e.name, n.key));
}

QString escapeLike(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == '%' || c == '_' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace kovi::os
