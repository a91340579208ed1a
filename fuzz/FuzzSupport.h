#pragma once
// What every fuzz target shares: a Qt application object for the code that
// needs one, quiet logs (a target's own output would drown libFuzzer's), and
// a reader that cuts one input into several values.
#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QtGlobal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace kovi::fuzz {

// Once per process, from LLVMFuzzerInitialize.
inline void initialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "*=false");
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtFatalMsg) {
            fprintf(stderr, "qFatal: %s\n", qPrintable(message));
            abort();
        }
    });
    static QCoreApplication app(*argc, *argv);
}

// Reads the input front to back: a byte, an integer, or a part that ends at
// the next "\n--\n" (the separator the seeds use between parts).
class Input {
public:
    Input(const uint8_t* data, size_t size) : m_bytes(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size))) {}

    bool atEnd() const { return m_at >= m_bytes.size(); }
    quint8 byte() { return atEnd() ? 0 : quint8(m_bytes[m_at++]); }
    qint64 integer()
    {
        qint64 v = 0;
        for (int i = 0; i < 8; ++i)
            v = (v << 8) | byte();
        return v;
    }
    QByteArray part()
    {
        static const QByteArray separator("\n--\n");
        const qsizetype end = m_bytes.indexOf(separator, m_at);
        const qsizetype stop = end < 0 ? m_bytes.size() : end;
        QByteArray out(m_bytes.constData() + m_at, stop - m_at);
        m_at = end < 0 ? m_bytes.size() : end + separator.size();
        return out;
    }
    QString text() { return QString::fromUtf8(part()); }
    QByteArray rest()
    {
        QByteArray out(m_bytes.constData() + m_at, m_bytes.size() - m_at);
        m_at = m_bytes.size();
        return out;
    }

private:
    QByteArray m_bytes;
    qsizetype m_at = 0;
};

} // namespace kovi::fuzz

// A check that a fuzzed property holds; a failure is reported as a crash.
#define KOVI_FUZZ_CHECK(condition)                                                            \
    do {                                                                                     \
        if (!(condition)) {                                                                  \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);   \
            abort();                                                                         \
        }                                                                                    \
    } while (false)
