#pragma once
// The tag merge sheet: merges the chosen tags into one surviving tag, named by
// typing or by picking a ranked candidate, and explains the alias that will be
// remembered. One model per opening.
#include "TagEditing.h"
#include "platform/objectstore/ObjectID.h"

#include <QObject>
#include <QVariantList>

namespace kovi::settings {

class TagMergeSheetModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString sourceSummary READ sourceSummary NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    // [{title, count, isSource, rank, highlighted}]
    Q_PROPERTY(QVariantList candidates READ candidateList NOTIFY changed)
    Q_PROPERTY(QString helpText READ helpText NOTIFY changed)
    Q_PROPERTY(QString failure READ failure NOTIFY changed)
    Q_PROPERTY(bool canMerge READ canMerge NOTIFY changed)
public:
    static constexpr int maxCandidates = 60;

    struct Candidate {
        os::ObjectID id;
        QString title;
        int count = 0;
        bool isSource = false;
        int rank = 0;
    };

    // tagIDs: the tags to merge, most used first.
    TagMergeSheetModel(TagEditing editing, QList<os::ObjectID> tagIDs, QObject* parent = nullptr);

    QList<store::Tag*> sources() const;
    QString trimmedName() const { return m_name.trimmed(); }
    QStringList aliasTitles() const;
    bool canMerge() const;
    bool isBrowsing() const;
    QString title() const;
    QString sourceSummary() const;
    QString name() const { return m_name; }
    void setName(const QString& name);
    QList<Candidate> candidates() const;
    QVariantList candidateList() const;
    QString helpText() const;
    QString failure() const { return m_failure; }
    bool committed() const { return m_committed; }

    // The sheet came on screen.
    Q_INVOKABLE void prepare();
    Q_INVOKABLE void pick(const QString& title) { setName(title); }
    // Merges; on success emits finished(result) and then closeRequested().
    Q_INVOKABLE void commit();
    // Re-reads the tags (the store changed).
    Q_INVOKABLE void refresh() { emit changed(); }

signals:
    void changed();
    void finished(const QString& result);
    void closeRequested();

private:
    int affectedItemCount() const;

    TagEditing m_editing;
    QList<os::ObjectID> m_tagIDs;
    QString m_name;
    QString m_failure;
    bool m_committed = false;
};

} // namespace kovi::settings
