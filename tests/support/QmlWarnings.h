#pragma once
// The QML warnings logged while an object of this class lives (the QML
// engine's warnings name the file and line they come from). One at a time.
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace kovi::test {

class CollectedQmlWarnings {
public:
    CollectedQmlWarnings() : m_previous(qInstallMessageHandler(collect)) { current() = &m_warnings; }
    ~CollectedQmlWarnings()
    {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    CollectedQmlWarnings(const CollectedQmlWarnings&) = delete;
    CollectedQmlWarnings& operator=(const CollectedQmlWarnings&) = delete;
    const QStringList& list() const { return m_warnings; }

private:
    static QStringList*& current()
    {
        static QStringList* warnings = nullptr;
        return warnings;
    }
    static void collect(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (type != QtDebugMsg && type != QtInfoMsg && current() && message.contains(QLatin1String(".qml")))
            current()->append(message);
    }

    QStringList m_warnings;
    QtMessageHandler m_previous;
};

} // namespace kovi::test
