#pragma once
// The Same Look sheet of one clip: the six clips whose image embeddings lie
// nearest, or the empty state that says why there are none. Searches again
// when the last clip under analysis finishes while the sheet shows nothing.
#include "ClipDetailModel.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace kovi::detail {

class SameLookModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kovi::detail::ClipDetailModel* detail READ detail WRITE setDetail NOTIFY detailChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY resultsChanged)
    Q_PROPERTY(QStringList results READ results NOTIFY resultsChanged)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY resultsChanged)
    Q_PROPERTY(QString emptyDescription READ emptyDescription NOTIFY resultsChanged)
    Q_PROPERTY(QString emptyAction READ emptyAction NOTIFY resultsChanged)
public:
    static constexpr int kLimit = 6;
    using QObject::QObject;

    ClipDetailModel* detail() const { return m_detail; }
    void setDetail(ClipDetailModel* detail);
    bool loaded() const { return m_loaded; }
    QStringList results() const { return m_results; }
    QString emptyTitle() const;
    QString emptyDescription() const;
    QString emptyAction() const;

    // Starts a search for the detail's clip (results arrive later).
    Q_INVOKABLE void load();
    // "Resume" / "Tag now": toggles the analysis hold.
    Q_INVOKABLE void resumeAnalysis();

signals:
    void detailChanged();
    void resultsChanged();

private:
    int analysingCount() const;
    struct EmptyState emptyState() const;

    QPointer<ClipDetailModel> m_detail;
    QStringList m_results;
    bool m_loaded = false;
    int m_request = 0;
    QMetaObject::Connection m_progressConnection;
};

} // namespace kovi::detail
