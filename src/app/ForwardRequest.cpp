/*
 * Sorts the command line of `kovi` into links and files, and carries that request and the reply
 * between processes as compact JSON. parseCommandLine fills a CommandLine whose request toJson
 * writes and fromJson reads at the other end; a ForwardAnswer makes the return trip the same way.
 * Both readers give no value for malformed input, so a caller never gets a half-filled object.
 * Paths are made absolute while parsing, because the receiving process may have another working
 * directory.
 */
#include "ForwardRequest.h"

#include "ingest/ImportReport.h"
#include "platform/SingleInstanceChannel.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

namespace kovi::app {

namespace {
// Tells an absent key from a wrong one: absent gives an empty list, while null, a lone string or
// an array with one non-string item gives no value, so ["a", 1] is refused whole.
std::optional<QStringList> stringArray(const QJsonValue& v)
{
    if (v.isUndefined())
        return QStringList{};
    if (!v.isArray())
        return std::nullopt;
    QStringList out;
    for (const auto& item : v.toArray()) {
        if (!item.isString())
            return std::nullopt;
        out << item.toString();
    }
    return out;
}

QString schemeOf(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):"));
    const auto m = re.match(text);
    return m.hasMatch() ? m.captured(1).toLower() : QString();
}
} // namespace

QByteArray ForwardRequest::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("links"), QJsonArray::fromStringList(links));
    o.insert(QStringLiteral("files"), QJsonArray::fromStringList(files));
    o.insert(QStringLiteral("reopen"), reopen);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<ForwardRequest> ForwardRequest::fromJson(const QByteArray& json)
{
    QJsonParseError err{};
    const auto doc = QJsonDocument::fromJson(json, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const auto o = doc.object();
    const auto links = stringArray(o.value(QStringLiteral("links")));
    const auto files = stringArray(o.value(QStringLiteral("files")));
    const auto reopen = o.value(QStringLiteral("reopen"));
    // A missing "reopen" passes and reads as false below, so {} is a valid request that asks for
    // nothing; "reopen": 1 is refused.
    if (!links || !files || !(reopen.isUndefined() || reopen.isBool()))
        return std::nullopt;
    return ForwardRequest{*links, *files, reopen.toBool(false)};
}

int ForwardAnswer::exitStatus() const { return ingest::ImportReport{taken, refused}.failed() ? 1 : 0; }

QByteArray ForwardAnswer::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("refused"), QJsonArray::fromStringList(refused));
    o.insert(QStringLiteral("taken"), taken);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<ForwardAnswer> ForwardAnswer::fromJson(const QByteArray& json)
{
    QJsonParseError err{};
    const auto doc = QJsonDocument::fromJson(json, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const auto refused = stringArray(doc.object().value(QStringLiteral("refused")));
    const QJsonValue taken = doc.object().value(QStringLiteral("taken"));
    // toInt() gives 0 for a fraction or a number outside int, so comparing it with the double
    // exposes both: 2.5 becomes 0 and is refused, 3 stays 3 and passes.
    const bool wholeNumber = taken.isDouble() && taken.toDouble() >= 0 && taken.toDouble() == double(taken.toInt());
    if (!refused || !(taken.isUndefined() || wholeNumber))
        return std::nullopt;
    return ForwardAnswer{*refused, taken.toInt()};
}

bool isKoviLink(const QString& text)
{
    const QString scheme = schemeOf(text);
    return scheme == QLatin1String("kovi") || scheme == QLatin1String("brimvale");
}

QString usageText()
{
    return QStringLiteral(
        "Usage: kovi [LINK|FILE…]\n"
        "       kovi add FILE…\n"
        "       kovi save|save-link|save-note|search|open-item|open-collection|\n"
        "            add-to-collection|add-tags|collections …   (kovi search --help)\n"
        "       kovi capture area|fullscreen|window\n"
        "       kovi save-clipboard\n"
        "       kovi check-library\n"
        "\n"
        "Starts Kovi, or hands the arguments to the Kovi that is already running.\n"
        "  LINK       a kovi:// link, such as kovi://clip?id=<UUID>\n"
        "  FILE       an image, video, PDF or SVG file to import into the library\n"
        "  add FILE…  imports the files into the library\n"
        "  capture    takes a screenshot of an area, the full screen or a window into Kovi\n"
        "  save-clipboard  saves what the clipboard holds (both exit 1 when nothing was saved)\n"
        "  check-library  checks the library's store and files (exit 0 sound, 1 damaged, 2 not found)\n"
        "  --background  starts without showing the library window (desktop search\n"
        "             starts Kovi this way through the session bus)\n");
}

CommandLine parseCommandLine(const QStringList& args, const QString& cwd)
{
    CommandLine cl;
    const QDir base(cwd);
    auto addFile = [&](const QString& arg) {
        QString path = arg;
        if (schemeOf(arg) == QLatin1String("file")) {
            const QUrl url(arg);
            if (!url.isLocalFile()) {
                cl.warnings << QStringLiteral("not a local file: %1").arg(arg);
                return;
            }
            path = url.toLocalFile();
        }
        // Without this check an empty name would resolve to cwd itself and the whole folder would
        // be handed on as a file.
        if (path.isEmpty()) {
            cl.warnings << QStringLiteral("empty file name ignored");
            return;
        }
        cl.request.files << QDir::cleanPath(base.absoluteFilePath(path));
    };

    qsizetype i = 0;
    bool addMode = false;
    if (!args.isEmpty() && args.first() == QLatin1String("add")) {
        addMode = true;
        i = 1;
    }
    // After "--" nothing is read as an option, so "kovi add -- -x.png" imports a file named
    // "-x.png". Outside add mode a link is still recognised after it.
    bool optionsEnded = false;
    for (; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (!optionsEnded && arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && (arg == QLatin1String("-h") || arg == QLatin1String("--help"))) {
            cl.help = true;
            continue;
        }
        if (!optionsEnded && !addMode && SingleInstanceChannel::restartedFrom(arg)) {
            cl.restartOf = SingleInstanceChannel::restartedFrom(arg);
            continue;
        }
        if (!optionsEnded && !addMode && arg == QLatin1String("--background")) {
            cl.background = true;
            continue;
        }
        // Must follow the known options, which it would otherwise swallow. A lone "-" is not an
        // option and goes on as a file name.
        if (!optionsEnded && arg.startsWith(QLatin1Char('-')) && arg.size() > 1) {
            cl.warnings << QStringLiteral("unknown option ignored: %1").arg(arg);
            continue;
        }
        // In add mode no scheme but "file" has a meaning, so "kovi:x" is taken as a file name
        // here.
        if (addMode) {
            addFile(arg);
            continue;
        }
        const QString scheme = schemeOf(arg);
        if (scheme == QLatin1String("kovi") || scheme == QLatin1String("brimvale"))
            cl.request.links << arg;
        else if (scheme == QLatin1String("file") || scheme.isEmpty() || QFileInfo::exists(base.absoluteFilePath(arg)))
            addFile(arg); // a name such as "a:b.png" is a file when it exists
        else
            cl.warnings << QStringLiteral("not a Kovi link, ignored: %1").arg(arg);
    }
    if (addMode && cl.request.files.isEmpty() && !cl.help)
        cl.error = QStringLiteral("kovi add: no files given");
    // Warnings don't count as something asked for: "kovi --typo" leaves both lists empty and still
    // shows the window.
    cl.request.reopen = !addMode && !cl.background && cl.request.links.isEmpty() && cl.request.files.isEmpty();
    return cl;
}

} // namespace kovi::app
