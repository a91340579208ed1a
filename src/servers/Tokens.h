#pragma once
// Access tokens of the loopback servers: made from the system random source,
// compared in constant time.
#include <QByteArray>
#include <QString>

namespace kovi::servers {

// prefix followed by 32 lower-case hexadecimal digits of 16 random bytes.
QString makeToken(const QString& prefix);

// Whether text is prefix followed by exactly 32 lower-case hexadecimal digits.
bool hasTokenForm(const QString& text, const QString& prefix);

// Byte-wise comparison whose time depends only on the lengths. An empty
// presented value never matches.
bool constantTimeEquals(const QByteArray& presented, const QByteArray& expected);

} // namespace kovi::servers
