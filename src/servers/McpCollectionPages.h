#pragma once
// The ordered membership of a collection as get_collection pages through
// it: newest clip first (undated last, then by object URI), with the SHA-256
// fingerprint that the paging cursor carries. A membership is read, sorted and
// hashed on a worker with a context of its own (one query), and kept until a
// save in the main context touches a collection, inserts or deletes a clip,
// or updates one of the members, so that following pages cost only their own
// items on the GUI thread.
#include "platform/Result.h"
#include "platform/objectstore/ObjectID.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QThreadPool>
#include <functional>
#include <memory>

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
    using Shared = std::shared_ptr<const Membership>;

    explicit CollectionPages(os::Context& context, QObject* parent = nullptr);
    ~CollectionPages() override;

    // GUI thread; done runs on the GUI thread (at once when the membership is
    // known).
    void membership(store::ClipCollection& collection, bool includeSubcollections,
                    std::function<void(Result<Shared>)> done);

    static QString fingerprintOf(const QStringList& orderedURIs);

private:
    static Result<Membership> read(os::Context& context, const QList<os::ObjectID>& scope);
    void forgetChanged(const os::ChangeSet& changes);

    os::Context& m_context;
    QHash<QPair<os::ObjectID, bool>, Shared> m_cache;
    quint64 m_generation = 0; // counts invalidations, so a read that raced one is not kept
    QThreadPool m_worker;
};

} // namespace kovi::servers::mcp
