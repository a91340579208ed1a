#pragma once
// The toast at the bottom of the window: the one channel through which
// window actions report their outcome. A text hides 2 s after it was set
// (setting the same text again does not restart the timer); "Copying…"
// stays until another text replaces it or it is cleared. A failure (or a
// partial success) is shown with a warning sign instead of a check mark.
#include "platform/Clock.h"

#include <QObject>

namespace kovi::window {

class StatusToast final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool showsSpinner READ showsSpinner NOTIFY messageChanged)
    Q_PROPERTY(bool showsProblem READ showsProblem NOTIFY messageChanged)
public:
    static constexpr qint64 kShowMs = 2000;
    static QString copyingText() { return QStringLiteral("Copying…"); }

    explicit StatusToast(Clock& clock, QObject* parent = nullptr) : QObject(parent), m_clock(clock) {}

    QString message() const { return m_message; }
    bool showsSpinner() const { return m_message == copyingText(); }
    bool showsProblem() const { return m_problem; }

    Q_INVOKABLE void show(const QString& text) { show(text, false); }
    // What went wrong, or what was left undone.
    Q_INVOKABLE void showProblem(const QString& text) { show(text, true); }
    Q_INVOKABLE void clear() { show(QString()); }

signals:
    void messageChanged();

private:
    void show(const QString& text, bool problem);

    Clock& m_clock;
    QString m_message;
    bool m_problem = false;
    quint64 m_timer = 0;
};

} // namespace kovi::window
