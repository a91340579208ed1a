#pragma once
// Splits a text/event-stream body into the data payloads of its events, as
// bytes arrive in pieces of any size.
#include <QByteArray>
#include <QList>

namespace kovi::analysis {

class ServerSentEvents {
public:
    // Feeds received bytes; returns the data of every event completed by them
    // (multi-line data joined with "\n"; comments and other fields skipped).
    QList<QByteArray> feed(const QByteArray& bytes);
    // The data of an event left unterminated when the body ended.
    QList<QByteArray> finish();

private:
    void takeLine(QByteArray line, QList<QByteArray>& events);

    QByteArray m_buffer;
    QByteArray m_data;
    bool m_hasData = false;
};

} // namespace kovi::analysis
