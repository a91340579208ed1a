#pragma once
// The duplicates sheet ("Find Duplicates"): groups of tags that look like one
// tag written several ways, a keeper per group, merging one group or every
// spelling group, and groups declared "Not Duplicates" for good.
#include "TagEditing.h"
#include "platform/objectstore/ObjectID.h"
#include "tags/TagDuplicates.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QVariantList>

namespace kovi::settings {

class TagDuplicatesSheetModel : public QObject {
    Q_OBJECT
    // [{groupID, summary, tags: [title…], keeperIndex}]
    Q_PROPERTY(QVariantList spellingRows READ spellingRowList NOTIFY changed)
    Q_PROPERTY(QVariantList relatedRows READ relatedRowList NOTIFY changed)
    Q_PROPERTY(int spellingCount READ spellingCount NOTIFY changed)
    Q_PROPERTY(bool hasRows READ hasRows NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(int mergedTags READ mergedTags NOTIFY changed)
public:
    struct Row {
        tags::TagDuplicates::Group group;
        QList<store::Tag*> tags; // member order: most items first
    };

    explicit TagDuplicatesSheetModel(TagEditing editing, QObject* parent = nullptr);

    QList<Row> rows() const;
    QList<Row> spellingRows() const;
    QList<Row> relatedRows() const;
    QVariantList spellingRowList() const;
    QVariantList relatedRowList() const;
    int spellingCount() const { return int(spellingRows().size()); }
    bool hasRows() const { return !rows().isEmpty(); }
    store::Tag* keeper(const Row& row) const;
    static QString summary(const Row& row);
    QString statusText() const;
    bool failed() const { return !m_failure.isEmpty(); }
    int mergedTags() const { return m_mergedTags; }

    Q_INVOKABLE void setKeeper(const QString& groupID, int tagIndex);
    Q_INVOKABLE void merge(const QString& groupID);
    Q_INVOKABLE void mergeAllSpellings();
    Q_INVOKABLE void notDuplicates(const QString& groupID);
    // The sheet closed: reports what it merged, when it merged anything.
    Q_INVOKABLE void close();

signals:
    void changed();
    void finished(const QString& summary);

private:
    bool mergeRow(const Row& row);
    std::optional<Row> rowWithID(const QString& groupID) const;
    QVariantList rowList(const QList<Row>& rows) const;

    TagEditing m_editing;
    QHash<QString, os::ObjectID> m_keepers;
    QSet<QString> m_dismissedGroups;
    int m_mergedTags = 0;
    QString m_failure;
    bool m_closed = false;
};

} // namespace kovi::settings
