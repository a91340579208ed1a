#pragma once
// What carries the AI-client endpoint's address and access token into an AI
// client: the registration command, the TOML and JSON configuration blocks,
// and the installable bundle "Kovi.mcpb" with its stdio bridge script.
#include "platform/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

namespace kovi::servers {

namespace McpSetup {

// "http://127.0.0.1:<port>/mcp"
QString endpoint(quint16 port);
QString cliCommand(const QString& token, quint16 port);
QString tomlSnippet(const QString& token, quint16 port);
QString jsonSnippet(const QString& token, quint16 port);
// The JSON block of a client that starts the stdio bridge itself: node with
// the bridge script at scriptPath, the endpoint and the token in its
// environment.
QString stdioSnippet(const QString& token, quint16 port, const QString& scriptPath);
// Writes the bridge script as "index.js" into folder (made 0700 when
// missing), replacing an older one atomically; its path.
Result<QString> writeBridgeScript(const QString& folder);

// The bridge script ("server/index.js" of the bundle).
QByteArray bridgeScript();
// The manifest, indented with sorted keys.
QByteArray manifest(const QString& token, const QString& version);

// Writes "Kovi.mcpb" into a new private (0700) folder under parentFolder as
// an exclusively created 0600 file; its path.
Result<QString> writeBundle(const QString& token, const QString& version, const QString& parentFolder);

} // namespace McpSetup

// A stored (uncompressed) ZIP archive of the entries, in order.
Result<QByteArray> zipArchive(const QList<std::pair<QString, QByteArray>>& entries);
// The standard CRC-32 (ZIP, zlib, PNG).
quint32 crc32(const QByteArray& bytes);
// SHA-256 of the bytes as 32 two-digit lower-case hexadecimal strings.
QStringList sha256DigestHexPairs(const QByteArray& bytes);

} // namespace kovi::servers
