#pragma once
// Where and how the capture server listens; tests choose an ephemeral port.
#include <QtGlobal>

namespace kovi::servers {

struct ServerConfig {
    quint16 port = 53127;               // 0: a port the system picks (tests)
    int maxConnections = 16;            // served at once; more are closed at once
    qint64 requestDeadlineMs = 30'000;  // a complete request within this time of acceptance
    qint64 headerLimit = 65'536;        // bytes of the header block
    qint64 readChunk = 65'536;          // bytes taken from the socket per read
    qint64 firstRetryMs = 1'000;        // a failed bind is retried after this,
    qint64 maxRetryMs = 60'000;         // doubling up to this
};

} // namespace kovi::servers
