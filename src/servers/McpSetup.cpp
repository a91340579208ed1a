/*
 * Produces what an AI client needs to reach the local endpoint: commands and configuration text to
 * paste, a bridge script on disk, or an installable bundle. The text forms share endpoint() for
 * the address, and those for HTTP clients also share kHeader, while the bridge receives its token
 * through environment variables. For a bundle, the manifest and script are zipped in memory and
 * only then written to a new private folder. Failures come back as Error values.
 */
#include "McpSetup.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <nlohmann/json.hpp>
#include <zip.h>
#include <zlib.h>

#include <cstdlib>

namespace kovi::servers {

namespace {

enum class BundleError { notWritten = 1 };
constexpr const char* errorDomain(BundleError) { return "Kovi.Bundle"; }
enum class BridgeError { notWritten = 1 };
constexpr const char* errorDomain(BridgeError) { return "Kovi.Bridge"; }

const QString kHeader = QStringLiteral("X-Vexel-Token");

// The argument names the step that failed, not libzip's own reason: zipError("open") reads "The
// bundle could not be written (open)."
Error zipError(const char* what)
{
    return Error{BundleError::notWritten, QStringLiteral("The bundle could not be written (%1).").arg(QLatin1String(what))};
}

// Reads back the archive libzip wrote into a memory source.
Result<QByteArray> sourceBytes(zip_source_t* source)
{
    zip_stat_t stat;
    if (zip_source_stat(source, &stat) != 0 || zip_source_open(source) != 0)
        return zipError("read");
    // The buffer starts uninitialized because the read must fill all of it. A short read, or the
    // -1 of a failed one, is an error below, so unset bytes never reach the caller.
    QByteArray bytes(qsizetype(stat.size), Qt::Uninitialized);
    const zip_int64_t read = zip_source_read(source, bytes.data(), stat.size);
    zip_source_close(source);
    if (read != zip_int64_t(stat.size))
        return zipError("read");
    return bytes;
}

} // namespace

namespace McpSetup {

QString endpoint(quint16 port) { return QStringLiteral("http://127.0.0.1:%1/mcp").arg(port); }

QString cliCommand(const QString& token, quint16 port)
{
    return QStringLiteral("claude mcp add --scope user --transport http kovi ") + endpoint(port) +
           QStringLiteral(" --header \"") + kHeader + QStringLiteral(": ") + token + QStringLiteral("\"");
}

QString tomlSnippet(const QString& token, quint16 port)
{
    return QStringLiteral("[mcp_servers.kovi]\nurl = \"") + endpoint(port) + QStringLiteral("\"\nhttp_headers = { \"") +
           kHeader + QStringLiteral("\" = \"") + token + QStringLiteral("\" }");
}

QString jsonSnippet(const QString& token, quint16 port)
{
    return QStringLiteral("{\n  \"mcpServers\": {\n    \"kovi\": {\n      \"type\": \"http\",\n      \"url\": \"") +
           endpoint(port) + QStringLiteral("\",\n      \"headers\": { \"") + kHeader + QStringLiteral("\": \"") + token +
           QStringLiteral("\" }\n    }\n  }\n}");
}

QString stdioSnippet(const QString& token, quint16 port, const QString& scriptPath)
{
    // Built as a JSON document so that quotes or backslashes in scriptPath are escaped.
    // QJsonObject sorts its keys, so the output order is args, command, env.
    const QJsonObject server{
        {QStringLiteral("command"), QStringLiteral("node")},
        {QStringLiteral("args"), QJsonArray{scriptPath}},
        {QStringLiteral("env"),
         QJsonObject{{QStringLiteral("VEXEL_ENDPOINT"), endpoint(port)}, {QStringLiteral("VEXEL_TOKEN"), token}}},
    };
    const QJsonObject root{{QStringLiteral("mcpServers"), QJsonObject{{QStringLiteral("kovi"), server}}}};
    // Indented output ends with a newline, which trimmed() removes.
    return QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Indented)).trimmed();
}

Result<QString> writeBridgeScript(const QString& folder)
{
    const Error failed{BridgeError::notWritten, QStringLiteral("The bridge script could not be written.")};
    if (!QDir().mkpath(folder))
        return failed;
    // Also reached for a folder that already exists, since mkpath succeeds then too, so an older
    // folder is narrowed to its owner as well.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString path = QDir(folder).filePath(QStringLiteral("index.js"));
    QSaveFile file(path);
    const QByteArray script = bridgeScript();
    // The empty check comes first, so an unreadable script cannot replace a working one. QSaveFile
    // writes to a temporary file and swaps it in at commit(); any earlier failure leaves the old
    // index.js as it was.
    if (script.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(script) != script.size() || !file.commit())
        return failed;
    return path;
}

QByteArray bridgeScript()
{
    // The ":/" prefix reads a Qt resource built into the program, not a file on disk.
    QFile file(QStringLiteral(":/kovi/servers/bridge/index.js"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Brace depth decides the JSON type: {{"name", "Kovi"}} is an object with one member, while the
// single string in "args" becomes a one-element array. The environment carries only the token
// here; stdioSnippet also passes the endpoint.
QByteArray manifest(const QString& token, const QString& version)
{
    // nlohmann::json keeps object members sorted by key at every level.
    const nlohmann::json manifest = {
        {"manifest_version", "0.3"},
        {"name", "kovi"},
        {"display_name", "Kovi"},
        {"version", version.isEmpty() ? std::string("1.0") : version.toStdString()},
        {"description", "Search and organize your local Kovi library. The Kovi app must be running."},
        {"author", {{"name", "Kovi"}}},
        {"server",
         {{"type", "node"},
          {"entry_point", "server/index.js"},
          {"mcp_config",
           {{"command", "node"},
            {"args", {"${__dirname}/server/index.js"}},
            {"env", {{"VEXEL_TOKEN", token.toStdString()}}}}}}},
    };
    return QByteArray::fromStdString(manifest.dump(2));
}

Result<QString> writeBundle(const QString& token, const QString& version, const QString& parentFolder)
{
    // Zipping before touching the disk means a failed archive leaves no folder behind.
    const auto archive = zipArchive({{QStringLiteral("manifest.json"), manifest(token, version)},
                                     {QStringLiteral("server/index.js"), bridgeScript()}});
    if (!archive.ok())
        return archive.error();
    // mkdtemp overwrites the six X characters in place, so this must be a writable byte array.
    // Afterwards it holds the real folder name that the path is built from.
    QByteArray folderTemplate = QDir(parentFolder).filePath(QStringLiteral("kovi-bundle-XXXXXX")).toLocal8Bit();
    if (!mkdtemp(folderTemplate.data())) // 0700, made exclusively
        return zipError("folder");
    const QString path = QDir(QString::fromLocal8Bit(folderTemplate)).filePath(QStringLiteral("Kovi.mcpb"));
    QFile file(path);
    // flush() pushes buffered bytes out here, so a full disk is reported instead of passing
    // unnoticed when the file closes.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(archive.value()) != archive.value().size() || !file.flush()) {
        file.remove();
        return zipError("write");
    }
    return path;
}

} // namespace McpSetup

Result<QByteArray> zipArchive(const QList<std::pair<QString, QByteArray>>& entries)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!memory)
        return zipError("memory");
    // The opened archive takes over one reference to the source and zip_close releases it. This
    // extra reference keeps the memory alive so that the result can be read afterwards.
    zip_source_keep(memory);
    zip_t* archive = zip_open_from_source(memory, ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_source_free(memory);
        return zipError("open");
    }
    for (const auto& [name, bytes] : entries) {
        // The last argument, 0, means libzip neither copies nor frees the bytes. They must stay
        // valid until zip_close, which holds because entries outlives this function's work.
        zip_source_t* data = zip_source_buffer(archive, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        const zip_int64_t index = data ? zip_file_add(archive, name.toUtf8().constData(), data, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // zip_file_add takes ownership of the data source only when it succeeds, so a refused
            // one is freed here.
            zip_source_free(data);
            zip_discard(archive);
            zip_source_free(memory);
            return zipError("entry");
        }
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    // libzip reads the entries and writes the archive only now. A failed close leaves the archive
    // open, so it still has to be discarded.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        zip_source_free(memory);
        return zipError("close");
    }
    auto bytes = sourceBytes(memory);
    zip_source_free(memory);
    return bytes;
}

quint32 crc32(const QByteArray& bytes)
{
    // The leading :: selects zlib's function; without it the name would mean this one. The inner
    // call supplies zlib's starting value, so empty input gives 0 and "123456789" gives
    // 0xCBF43926.
    return quint32(::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())));
}

QStringList sha256DigestHexPairs(const QByteArray& bytes)
{
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    QStringList pairs;
    for (char byte : digest)
        pairs << QString::fromLatin1(QByteArray(1, byte).toHex());
    return pairs;
}

} // namespace kovi::servers
