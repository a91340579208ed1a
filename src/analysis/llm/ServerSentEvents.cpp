/*
 * Cuts incoming bytes into lines and gathers the "data:" lines until an empty line ends the event.
 * Unfinished lines and events stay in the members between calls, so one object serves one body,
 * with finish() called last.
 */
#include "ServerSentEvents.h"

namespace kovi::analysis {

QList<QByteArray> ServerSentEvents::feed(const QByteArray& bytes)
{
    QList<QByteArray> events;
    m_buffer.append(bytes);
    qsizetype start = 0;
    for (;;) {
        const qsizetype newline = m_buffer.indexOf('\n', start);
        if (newline < 0)
            break;
        QByteArray line = m_buffer.mid(start, newline - start);
        if (line.endsWith('\r'))
            line.chop(1);
        takeLine(std::move(line), events);
        start = newline + 1;
    }
    // Keeps only the incomplete last line, which the next call continues.
    m_buffer.remove(0, start);
    return events;
}

QList<QByteArray> ServerSentEvents::finish()
{
    QList<QByteArray> events;
    if (!m_buffer.isEmpty())
        takeLine(std::exchange(m_buffer, {}), events);
    // The empty line closes an event still open.
    takeLine({}, events);
    return events;
}

void ServerSentEvents::takeLine(QByteArray line, QList<QByteArray>& events)
{
    if (line.isEmpty()) {
        // The flag, not the length, decides: a bare "data:" is an event with empty data.
        if (m_hasData)
            events.append(std::exchange(m_data, {}));
        m_hasData = false;
        return;
    }
    if (!line.startsWith("data:"))
        return;
    QByteArray value = line.mid(5);
    if (value.startsWith(' '))
        value.remove(0, 1);
    if (m_hasData)
        m_data.append('\n');
    m_data.append(value);
    m_hasData = true;
}

} // namespace kovi::analysis
