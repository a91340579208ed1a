#pragma once
// The general clipboard as the lifecycle code reads it: a change counter
// that moves whenever the contents change, and the current contents.
#include <QObject>

class QMimeData;

namespace kovi {

class ClipboardSource {
public:
    virtual ~ClipboardSource() = default;
    virtual quint64 changeCount() const = 0;
    virtual const QMimeData* mimeData() const = 0;
};

// The system clipboard; counts QClipboard's change signals.
class SystemClipboard final : public QObject, public ClipboardSource {
    Q_OBJECT
public:
    explicit SystemClipboard(QObject* parent = nullptr);
    quint64 changeCount() const override { return m_count; }
    const QMimeData* mimeData() const override;

private:
    quint64 m_count = 0;
};

} // namespace kovi
