/*
 * Turns shared, constant trees of condition nodes into SQLite text with bound arguments, or
 * answers them directly against an object in memory. The factories replace null values by absence
 * tests and fold comparison text once, so later passes only read the nodes. compile() and
 * bindings() share one recursive walk, compileInto(), which passes each leaf to attributeSql() or
 * relationshipSql() by what its key names in the entity. A Builder carries the walk's state;
 * arguments must be appended in the order of their placeholders, which are positional. Nodes do
 * not own the objects they point to, and row ids are read at compile time.
 */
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
    // Single arguments and the elements of JSON lists both come through here, so a value takes the
    // same form in either. A time 1500 ms after the epoch becomes 1.5 and a Boolean true becomes
    // 1.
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

// Packs the values into one JSON text, so a single placeholder serves a list of any length: {true,
// 7} gives [1,7]. The JSON type matters, because json_each returns strings as text and numbers as
// numbers, and these are then compared with the column.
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

// Null objects and those without a positive row id are left out. If none remains the text is [],
// and an IN over it matches no row.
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

// A comparison whose value is folded once, when the predicate is made.
Node textNode(Op op, const QString& key, const QVariant& value, int foldFlags)
{
    Node n{op, key, value, {}, {}, foldFlags, {}};
    // With FoldNone `folded` stays empty and the readers must use `value`; comparedText() makes
    // that choice for the SQL side.
    if (foldFlags != FoldNone)
        n.folded = fold(value.toString(), foldFlags);
    return n;
}

// fold(text, flags) == folded, without making the folded copy of an ASCII
// text: there folding only lowers the case (diacritics have none to remove)
// and keeps the length.
bool foldsTo(const QString& text, const QString& folded, int flags)
{
    // One unit of 0x80 or above sends the whole text to fold(). `folded` must already be folded
    // with the same flags, since only `text` is lowered here: "Tag" matches "tag" under FoldCase
    // but would not match "Tag".
    const auto* t = reinterpret_cast<const char16_t*>(text.utf16());
    for (qsizetype i = 0; i < text.size(); ++i)
        if (t[i] >= 0x80)
            return fold(text, flags) == folded;
    if (text.size() != folded.size())
        return false;
    const auto* f = reinterpret_cast<const char16_t*>(folded.utf16());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char16_t c = t[i];
        if ((flags & FoldCase) && c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
        if (c != f[i])
            return false;
    }
    return true;
}

bool valuesEqual(const QVariant& stored, const QVariant& wanted, int fold)
{
    // The order of the tests matters. Absence is settled first, so two absent values are equal and
    // an absent one never equals a present one. UUIDs come before text, so a UUID held as a string
    // is parsed and its letter case makes no difference. Dates compare by their instant in
    // milliseconds, whatever their time zones.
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
    // In SQL "= NULL" is never true, so a null value has to become a test for absence here; the
    // Equals node then always has something to compare with.
    if (!value.isValid() || value.isNull())
        return isNil(key);
    return make(textNode(Op::Equals, key, value, fold));
}
Predicate Predicate::notEquals(const QString& key, const QVariant& value)
{
    // The mirror of equals(): different from nothing means present.
    if (!value.isValid() || value.isNull())
        return notNil(key);
    return make(Node{Op::NotEquals, key, value, {}, {}, FoldNone, {}});
}
Predicate Predicate::isNil(const QString& key) { return make(Node{Op::IsNil, key, {}, {}, {}, FoldNone, {}}); }
Predicate Predicate::notNil(const QString& key) { return make(Node{Op::NotNil, key, {}, {}, {}, FoldNone, {}}); }
Predicate Predicate::in(const QString& key, const QVariantList& values) { return make(Node{Op::In, key, {}, values, {}, FoldNone, {}}); }
Predicate Predicate::beginsWith(const QString& key, const QString& prefix, int fold)
{
    return make(textNode(Op::BeginsWith, key, prefix, fold));
}
Predicate Predicate::endsWith(const QString& key, const QString& suffix, int fold)
{
    return make(textNode(Op::EndsWith, key, suffix, fold));
}
Predicate Predicate::relatedTo(const QString& key, Object* target)
{
    // Without a target there is no row id to bind, so the condition becomes an absence test, and a
    // RelatedTo node made here always holds one object.
    if (!target)
        return isNil(key);
    return make(Node{Op::RelatedTo, key, {}, {}, {target}, FoldNone, {}});
}
Predicate Predicate::anyIn(const QString& key, const QList<Object*>& targets) { return make(Node{Op::AnyIn, key, {}, {}, targets, FoldNone, {}}); }
Predicate Predicate::derivedEquals(const QString& key, const QString& function, const QString& value)
{
    Node n{Op::DerivedEquals, key, value, {}, {}, FoldNone, {}};
    // The function is kept by name and looked up when the predicate is evaluated or compiled, so
    // an unknown name is not noticed here.
    n.function = function;
    return make(std::move(n));
}
Predicate Predicate::countEquals(const QString& key, int n) { return make(Node{Op::CountEquals, key, n, {}, {}, FoldNone, {}}); }

Predicate Predicate::operator&&(const Predicate& other) const
{
    // A side that matches everything is dropped, so conditions can be gathered starting from an
    // empty Predicate without leaving "1 AND" in the SQL or an extra level in the tree.
    if (isTrue())
        return other;
    if (other.isTrue())
        return *this;
    return make(Node{Op::And, {}, {}, {}, {}, FoldNone, {*this, other}});
}
// Unlike &&, both sides are kept as they are, even when one of them matches everything.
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
    // Only attributes count as such: a key the entity does not know at all also answers true.
    return e.attributeIndex(n.key) < 0;
}

bool Predicate::evaluate(const Object& object) const
{
    const Node& n = *m_node;
    const EntityDescription& e = object.entity();
    // The connectives and True have no key, so they must be answered before the key is looked up.
    // The remaining operations fall through to the second switch.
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
    // A key that is neither an attribute nor a relationship makes this leaf false, whereas
    // compile() reports an error for it.
    if (attr < 0 && !rel)
        return false;
    switch (n.op) {
    case Op::DerivedEquals: {
        const DerivedFunction* f = derivedFunction(n.function);
        const QVariant v = attr >= 0 ? object.value(attr) : QVariant();
        return f && v.isValid() && f->fn(v.toString()) == n.value.toString();
    }
    case Op::Equals: {
        if (attr < 0)
            return false;
        if (n.fold == FoldNone)
            return valuesEqual(object.value(attr), n.value, FoldNone);
        // Only the stored side still needs folding, because n.folded was made with the predicate;
        // foldsTo() avoids even that copy for ASCII texts. An absent value matches nothing, not
        // even an empty text.
        const QVariant v = object.value(attr);
        return v.isValid() && foldsTo(v.toString(), n.folded, n.fold);
    }
    case Op::NotEquals:
        return attr >= 0 && !valuesEqual(object.value(attr), n.value, FoldNone);
    case Op::IsNil:
    case Op::NotNil: {
        // Nil has three meanings: an attribute without a value, a to-many relationship with no
        // members, or a to-one relationship without a target.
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
        // An absent value has no beginning or end, so it fails even for an empty prefix or suffix.
        // The SQL for that case is likewise IS NOT NULL.
        if (!v.isValid())
            return false;
        const QString s = fold(v.toString(), n.fold);
        const QString p = n.fold != FoldNone ? n.folded : n.value.toString();
        return n.op == Op::BeginsWith ? s.startsWith(p) : s.endsWith(p);
    }
    case Op::RelatedTo:
        // Targets are compared by pointer, so the wanted object must be the very instance that
        // toOne() returns.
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

// One pass over the predicate for compile() and bindings(): the arguments
// always, the SQL text only when asked for, and the shape: every choice that
// decides the SQL text, so that equal shapes mean equal texts.
struct Predicate::Builder {
    // bindings() turns this off. Any choice that alters the text must therefore still be marked in
    // the shape, and arguments appended, outside the tests of this flag.
    bool wantSql = true;
    QString sql;
    QVariantList ownArgs;
    // Points into the Builder itself by default, so a copied Builder would go on appending to the
    // original's list.
    QVariantList* args = &ownArgs; // where the arguments are appended
    std::string* shape = nullptr;
    bool ok = true;
    QString error;

    void fail(const QString& why)
    {
        // The walk carries on after a failure, so only the first reason is kept; later ones must
        // not replace it.
        if (ok)
            error = why;
        ok = false;
    }
    void text(QStringView s)
    {
        if (wantSql)
            sql += s;
    }
    void mark(char c)
    {
        if (shape)
            shape->push_back(c);
    }
    // Appends raw bytes, including zeros and, for a derived function, a pointer. A shape is thus a
    // key for use within this process and not something to store.
    void mark(const void* p, size_t n)
    {
        if (shape)
            shape->append(static_cast<const char*>(p), n);
    }
};

namespace {

using Storage = RelationshipDescription::Storage;
using Builder = Predicate::Builder;

// The column of an attribute and its folded form. They depend only on the
// attribute and the folding, so their texts are made once per thread.
const QPair<QString, QString>& columnTexts(const EntityDescription& e, int attr, const Node& n)
{
    // Being thread_local, the hash needs no lock. The key is the attribute's address with the
    // folding, so the entity description must stay where it is. The returned reference points into
    // the hash, and a later call that inserts may invalidate it.
    thread_local QHash<QPair<const void*, int>, QPair<QString, QString>> texts;
    const QPair<const void*, int> textKey(&e.attributes[attr], n.fold);
    auto it = texts.constFind(textKey);
    if (it == texts.constEnd()) {
        const QString column = QStringLiteral("t0.\"") + n.key + QLatin1Char('"');
        // The folding is written as one character counted up from '0', so a value of 1 gives "1";
        // flags above 9 would not come out as a number.
        const QString folded = n.fold != FoldNone
            ? QStringLiteral("kovi_fold(") + column + QStringLiteral(", ") + QChar(u'0' + n.fold) + QLatin1Char(')')
            : column;
        it = texts.insert(textKey, {column, folded});
    }
    return *it;
}

// The text a fold-aware comparison works on: the value folded once when the
// predicate was made.
QString comparedText(const Node& n) { return n.fold != FoldNone ? n.folded : n.value.toString(); }

void attributeSql(const Node& n, const EntityDescription& e, int attr, Builder& b)
{
    // 'A' with the attribute's index, against 'R' with the relationship's, keeps the shapes of the
    // two kinds of leaf apart. The folding is marked too, because it decides whether the column is
    // wrapped in kovi_fold().
    b.mark('A');
    b.mark(&attr, sizeof attr);
    b.mark(char(n.fold));
    // When no SQL is wanted the column texts are not looked up. The key then merely gives the two
    // references something to bind to, as Builder::text() discards what it is given.
    const QPair<QString, QString>* texts = b.wantSql ? &columnTexts(e, attr, n) : nullptr;
    const QString& col = texts ? texts->first : n.key;
    const QString& expr = texts ? texts->second : n.key;
    switch (n.op) {
    case Op::DerivedEquals: {
        const DerivedFunction* f = derivedFunction(n.function);
        if (!f)
            return b.fail(QStringLiteral("no derived function %1").arg(n.function));
        // The function decides the SQL name in the text, so it belongs in the shape; the compared
        // value is only an argument and does not.
        b.mark(&f, sizeof f);
        if (b.wantSql)
            b.text(QString(f->sqlName() + QLatin1Char('(') + col + QStringLiteral(") = ?")));
        b.args->append(n.value.toString());
        return;
    }
    case Op::Equals:
        b.text(expr);
        b.text(u" = ?");
        b.args->append(n.fold != FoldNone ? QVariant(n.folded) : sqlValue(n.value));
        return;
    case Op::NotEquals:
        b.text(col);
        // IS NOT is also true for a NULL column, so rows without a value count as different, as
        // they do in valuesEqual(). With "<>" they would be lost.
        b.text(u" IS NOT ?");
        b.args->append(sqlValue(n.value));
        return;
    case Op::IsNil:
        b.text(col);
        b.text(u" IS NULL");
        return;
    case Op::NotNil:
        b.text(col);
        b.text(u" IS NOT NULL");
        return;
    case Op::In:
        // An empty list compiles to "0" and binds nothing, so it needs a shape of its own. Lists
        // of two or two hundred values share one text, as the whole list is a single argument.
        b.mark(n.values.isEmpty() ? '0' : '1');
        if (n.values.isEmpty())
            return b.text(u"0");
        b.text(col);
        b.text(u" IN (SELECT value FROM json_each(?))");
        b.args->append(jsonArray(n.values));
        return;
    case Op::BeginsWith: {
        // A range over the (folded) text: everything that begins with the
        // prefix sorts between it and it followed by the highest code point.
        const QString p = comparedText(n);
        // An empty prefix matches every present text, and that form binds no arguments. The mark
        // keeps it apart from the range form, which binds two.
        b.mark(p.isEmpty() ? '0' : '1');
        if (p.isEmpty()) {
            b.text(col);
            return b.text(u" IS NOT NULL");
        }
        if (b.wantSql)
            b.text(QString(QLatin1Char('(') + expr + QStringLiteral(" >= ? AND ") + expr + QStringLiteral(" < ?)")));
        b.args->append(p);
        b.args->append(p + QString::fromUcs4(U"\U0010FFFF"));
        return;
    }
    case Op::EndsWith: {
        const QString s = comparedText(n);
        b.mark(s.isEmpty() ? '0' : '1');
        if (s.isEmpty()) {
            b.text(col);
            return b.text(u" IS NOT NULL");
        }
        if (b.wantSql)
            b.text(QString(QStringLiteral("substr(") + expr + QStringLiteral(", ?) = ?")));
        // substr() with a negative start counts from the end, in characters rather than UTF-16
        // units. A suffix of one emoji has a QString size of 2 but must bind -1, hence the
        // conversion to UCS-4.
        b.args->append(qint64(-s.toUcs4().size()));
        b.args->append(s);
        return;
    }
    default:
        return b.fail(QStringLiteral("%1 is an attribute").arg(n.key));
    }
}

// Whether the relationship has a target (to-one) or any member (to-many).
QString presenceSql(const RelationshipDescription& rel)
{
    if (rel.toMany && rel.storage == Storage::JoinTable)
        return QStringLiteral("EXISTS (SELECT 1 FROM %1 s WHERE s.%2 = t0.rowid)")
            .arg(quoted(rel.joinTable), quoted(rel.joinSelfColumn));
    // With the key in this row, a NULL test is enough. Otherwise the destination's rows are
    // searched for one whose key column points back here.
    if (rel.storage == Storage::KeyHere)
        return QStringLiteral("t0.%1 IS NOT NULL").arg(quoted(rel.column));
    return QStringLiteral("EXISTS (SELECT 1 FROM %1 s WHERE s.%2 = t0.rowid)")
        .arg(quoted(rel.destinationEntity->name), quoted(rel.column));
}

void relatedToSql(const Node& n, const RelationshipDescription& rel, Builder& b)
{
    if (rel.toMany)
        return b.fail(QStringLiteral("%1 is to-many").arg(n.key));
    // The row id is taken at each compile, so the same predicate binds the id its target has at
    // that moment.
    Object* target = n.objects.value(0);
    const qint64 row = target ? target->objectID().rowId() : 0;
    if (b.wantSql) {
        if (rel.storage == Storage::KeyHere)
            b.text(QStringLiteral("t0.%1 = ?").arg(quoted(rel.column)));
        else
            b.text(QStringLiteral("EXISTS (SELECT 1 FROM %1 s WHERE s.rowid = ? AND s.%2 = t0.rowid)")
                       .arg(quoted(rel.destinationEntity->name), quoted(rel.column)));
    }
    // Both forms above hold exactly one placeholder for the target's row id, so one append serves
    // them and also runs when no text is made.
    b.args->append(row);
}

void anyInSql(const Node& n, const RelationshipDescription& rel, Builder& b)
{
    // A to-one relationship is accepted when its key is a column of this row; one kept on the
    // other side is refused.
    if (!rel.toMany && rel.storage != Storage::KeyHere)
        return b.fail(QStringLiteral("unsupported ANY IN on %1").arg(n.key));
    if (b.wantSql) {
        if (!rel.toMany)
            b.text(QStringLiteral("t0.%1 IN (SELECT value FROM json_each(?))").arg(quoted(rel.column)));
        else if (rel.storage == Storage::JoinTable)
            b.text(QStringLiteral("EXISTS (SELECT 1 FROM %1 s WHERE s.%2 = t0.rowid AND s.%3 IN (SELECT value FROM json_each(?)))")
                       .arg(quoted(rel.joinTable), quoted(rel.joinSelfColumn), quoted(rel.joinOtherColumn)));
        else
            b.text(QStringLiteral("EXISTS (SELECT 1 FROM %1 s WHERE s.%2 = t0.rowid AND s.rowid IN (SELECT value FROM json_each(?)))")
                       .arg(quoted(rel.destinationEntity->name), quoted(rel.column)));
    }
    b.args->append(rowIdArray(n.objects));
}

void countEqualsSql(const Node& n, const RelationshipDescription& rel, Builder& b)
{
    if (!rel.toMany)
        return b.fail(QStringLiteral("%1 is to-one").arg(n.key));
    // COUNT(*) gives 0 when no row matches, so asking for 0 finds the objects without members.
    if (b.wantSql)
        b.text(rel.storage == Storage::JoinTable
                   ? QStringLiteral("(SELECT COUNT(*) FROM %1 s WHERE s.%2 = t0.rowid) = ?").arg(quoted(rel.joinTable), quoted(rel.joinSelfColumn))
                   : QStringLiteral("(SELECT COUNT(*) FROM %1 s WHERE s.%2 = t0.rowid) = ?").arg(quoted(rel.destinationEntity->name), quoted(rel.column)));
    b.args->append(qint64(n.value.toInt()));
}

void relationshipSql(const Node& n, const RelationshipDescription& rel, Builder& b)
{
    b.mark('R');
    // The index is enough for the shape: within one entity it fixes the tables, columns and
    // storage that choose between the SQL forms.
    b.mark(&rel.index, sizeof rel.index);
    switch (n.op) {
    case Op::IsNil:
        if (b.wantSql)
            b.text(QString(QStringLiteral("NOT ") + presenceSql(rel)));
        return;
    case Op::NotNil:
        if (b.wantSql)
            b.text(presenceSql(rel));
        return;
    case Op::RelatedTo:
        return relatedToSql(n, rel, b);
    case Op::AnyIn:
        return anyInSql(n, rel, b);
    case Op::CountEquals:
        return countEqualsSql(n, rel, b);
    default:
        return b.fail(QStringLiteral("%1 is a relationship").arg(n.key));
    }
}

} // namespace

void Predicate::compileInto(const EntityDescription& e, Builder& b) const
{
    // The operation is marked before the children, and each operation has a fixed number of them,
    // so nested conditions such as (a AND b) OR c and a AND (b OR c) give different shapes.
    const Node& n = *m_node;
    b.mark(char(n.op));
    switch (n.op) {
    case Op::True:
        return b.text(u"1");
    case Op::And:
    case Op::Or:
        b.text(u"(");
        n.children[0].compileInto(e, b);
        b.text(n.op == Op::And ? QStringView(u" AND ") : QStringView(u" OR "));
        n.children[1].compileInto(e, b);
        return b.text(u")");
    case Op::Not:
        b.text(u"(NOT ");
        n.children[0].compileInto(e, b);
        return b.text(u")");
    default:
        break;
    }
    // Attributes are tried before relationships, in the same order as in evaluate(), so both read
    // a key the same way.
    if (const int attr = e.attributeIndex(n.key); attr >= 0)
        return attributeSql(n, e, attr, b);
    if (const RelationshipDescription* rel = e.relationship(n.key))
        return relationshipSql(n, *rel, b);
    b.fail(QStringLiteral("%1 has no key %2").arg(e.name, n.key));
}

Predicate::Compiled Predicate::compile(const EntityDescription& e) const
{
    Builder b;
    compileInto(e, b);
    // After a failure the partial text and arguments are dropped and the clause is "0", so running
    // it anyway would match no row.
    if (!b.ok)
        return Compiled{QStringLiteral("0"), {}, false, b.error};
    return Compiled{std::move(b.sql), std::move(b.ownArgs), true, {}};
}

bool Predicate::bindings(const EntityDescription& e, std::string& shape, QVariantList& args) const
{
    // The arguments go straight into the caller's list, after whatever it holds. On failure the
    // list and the shape may already contain part of this predicate, so the caller must not use
    // them.
    Builder b;
    b.wantSql = false;
    b.shape = &shape;
    b.args = &args;
    compileInto(e, b);
    return b.ok;
}

QString escapeLike(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // The backslash has to be escaped as well, or one in the text would swallow the character
        // after it: 50%\a becomes 50\%\\a.
        if (c == '%' || c == '_' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace kovi::os
