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
    // Requests without a valid token: they hold at most maxConnections -
    // tokenReservedConnections slots once their heads are read, and their
    // bodies must arrive at this rate after a grace period.
    int tokenReservedConnections = 4;
    qint64 unauthenticatedMinBytesPerSecond = 1'024;
    qint64 unauthenticatedGraceMs = 2'000;
    qint64 firstRetryMs = 1'000;        // a failed bind is retried after this,
    qint64 maxRetryMs = 60'000;         // doubling up to this
};

} // namespace kovi::servers
