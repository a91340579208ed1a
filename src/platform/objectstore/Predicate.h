#pragma once
// Fetch conditions, built in code and never from text. A predicate compiles
// to SQL with bound arguments and can also be evaluated on an object in
// memory, so that fetches see a context's unsaved changes.
#include "Fold.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <memory>
#include <string>

namespace kovi::os {

class Object;
struct EntityDescription;

class Predicate {
public:
    enum class Op { True, DerivedEquals, Equals, NotEquals, IsNil, NotNil, In, BeginsWith, EndsWith, RelatedTo, AnyIn, CountEquals, And, Or, Not };

    Predicate(); // matches everything

    // attribute == value (a null value tests for absence); fold: FoldCase for
    // [c], FoldCaseDiacritics for [cd].
    static Predicate equals(const QString& key, const QVariant& value, int fold = FoldNone);
    static Predicate notEquals(const QString& key, const QVariant& value);
    // Absence of an attribute or of a to-one relationship's target.
    static Predicate isNil(const QString& key);
    static Predicate notNil(const QString& key);
    static Predicate in(const QString& key, const QVariantList& values);
    static Predicate beginsWith(const QString& key, const QString& prefix, int fold = FoldNone);
    static Predicate endsWith(const QString& key, const QString& suffix, int fold = FoldNone);
    // A to-one relationship's target is this object (nullptr: has none).
    static Predicate relatedTo(const QString& key, Object* target);
    // Any member of a to-many relationship is one of these objects.
    static Predicate anyIn(const QString& key, const QList<Object*>& targets);
    // A derived function of an attribute equals the value.
    static Predicate derivedEquals(const QString& key, const QString& function, const QString& value);
    // A to-many relationship has exactly n members.
    static Predicate countEquals(const QString& key, int n);

    Predicate operator&&(const Predicate& other) const;
    Predicate operator||(const Predicate& other) const;
    Predicate operator!() const;

    bool isTrue() const { return m_node->op == Op::True; }
    // Whether the condition reads relationships (not attributes alone).
    bool usesRelationships(const EntityDescription& entity) const;
    bool evaluate(const Object& object) const;

    struct Compiled {
        QString sql;          // the WHERE clause, "1" for everything
        QVariantList args;    // bound in order
        bool ok = true;       // false when a key is not part of the entity
        QString error;
    };
    Compiled compile(const EntityDescription& entity) const;
    // Appends the arguments compile() binds, in order, to `args` without
    // making the SQL text, and the predicate's shape to `shape`: two
    // predicates with equal shapes compile to the same text for the entity.
    // False when the predicate does not compile (compile() tells why).
    bool bindings(const EntityDescription& entity, std::string& shape, QVariantList& args) const;
    struct Builder; // the state of one pass of compile() or bindings()

    struct Node {
        Op op = Op::True;
        QString key;
        QVariant value;
        QVariantList values;
        QList<Object*> objects;
        int fold = FoldNone;
        QList<Predicate> children;
        QString function{};
        QString folded{}; // value as text, folded by `fold` (when not FoldNone)
    };

private:
    explicit Predicate(Node node) : m_node(std::make_shared<const Node>(std::move(node))) {}
    static Predicate make(Node node) { return Predicate(std::move(node)); }
    void compileInto(const EntityDescription& entity, Builder& builder) const;

    std::shared_ptr<const Node> m_node;
};

// A sort key: attribute ascending or descending; `localized` compares texts
// as localised text without regard to case. Absent values sort first.
struct SortDescriptor {
    QString key;
    bool ascending = true;
    bool localized = false;
};

struct FetchRequest {
    QString entityName;
    Predicate predicate;
    QList<SortDescriptor> sort;
    int limit = 0; // 0: no limit
};

// Escapes "%", "_" and the escape character itself for a LIKE pattern with ESCAPE '\'.
QString escapeLike(const QString& text);

} // namespace kovi::os
