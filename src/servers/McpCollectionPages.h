#pragma once
// The ordered membership of a collection as get_collection pages through
// it: newest clip first (undated last, then by object URI), with the SHA-256
// fingerprint that the paging cursor carries. Memberships are read with one
// query and kept until a save in the context touches a collection, inserts or
// deletes a clip, or updates one of the members, so that following pages cost
// only their own items.
#include "platform/Result.h"
#include "platform/objectstore/ObjectID.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>

namespace kovi::os {
class Context;
struct ChangeSet;
} // namespace kovi::os
namespace kovi::store {
class ClipCollection;
}

namespace kovi::servers::mcp {

struct Membership {
    QList<os::ObjectID> clips; // in page order
    QSet<os::ObjectID> lookup;
    QSet<os::ObjectID> scope;  // the collection and the subcollections read
    QString fingerprint;       // 64 lower-case hexadecimal digits
};

class CollectionPages : public QObject {
    Q_OBJECT
public:
    explicit CollectionPages(os::Context& context, QObject* parent = nullptr);

    // GUI thread.
    Result<const Membership*> membership(store::ClipCollection& collection, bool includeSubcollections);

    static QString fingerprintOf(const QStringList& orderedURIs);

private:
    void forgetChanged(const os::ChangeSet& changes);

    os::Context& m_context;
    QHash<QPair<os::ObjectID, bool>, Membership> m_cache;
};

} // namespace kovi::servers::mcp
