// A stand-in for llama-server, run as a child process by the runtime tests.
// It checks its arguments and API-key file, then serves "/health" (503 for the
// scripted number of times, then 200) and streams a scripted completion. The
// script is the JSON text of the "-m" weights file:
//   {"mode": "ok|crash|crashSlowly|hang|refuse|exitAtStart|ignoreTerm", "reply": "...",
//    "healthFailures": 1}
// Next to the weights file it appends its pid to ".starts" and each
// completion request's body to ".requests", and writes its arguments to ".args".
#include "FakeHttpServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using kovi::testing::FakeRequest;
using kovi::testing::FakeResponse;

namespace {

// Gives the element after the first occurrence of a flag. A missing flag and a flag in last place
// both give an empty array, so "--port" without a number becomes 0 through toInt() and fails the
// check in main.
QByteArray argumentAfter(const QStringList& args, const QString& name)
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1).toUtf8() : QByteArray();
}

// Opens, writes and closes on every call, so a line is already in the file before a scripted crash
// ends the process. A file that can't be opened is skipped without a sign.
void append(const QString& path, const QByteArray& line)
{
    QFile file(path);
    if (file.open(QIODevice::Append))
        file.write(line + '\n');
}

// The compact form has no line breaks, which matters because each event is sent as a single
// "data:" line.
QByteArray chunk(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString weights = QString::fromUtf8(argumentAfter(args, QStringLiteral("-m")));
    const QString keyFile = QString::fromUtf8(argumentAfter(args, QStringLiteral("--api-key-file")));
    const int port = argumentAfter(args, QStringLiteral("--port")).toInt();
    // Removed first because append would keep the arguments of an earlier start. The ".starts" and
    // ".requests" files are left to grow, so they cover every start with the same weights file.
    QFile(weights + QStringLiteral(".args")).remove();
    append(weights + QStringLiteral(".args"), args.join(QLatin1Char('\n')).toUtf8());
    // Written before the arguments are checked, so a start that ends with an exit code below still
    // leaves its pid.
    append(weights + QStringLiteral(".starts"), QByteArray::number(::getpid()));

    // The permission bits must be exactly 0600: 0640 fails, and so does 0400. A failed stat ends
    // the condition before the struct is read.
    struct stat keyStat {};
    const bool keyPrivate = ::stat(QFile::encodeName(keyFile).constData(), &keyStat) == 0
                            && (keyStat.st_mode & 0777) == 0600;
    QFile key(keyFile);
    QByteArray apiKey;
    if (key.open(QIODevice::ReadOnly))
        apiKey = key.readAll().trimmed();
    // contains() compares whole list elements, so "--api-key-file" does not count as the forbidden
    // "--api-key". The key is measured after trimming, so a trailing newline does not help it
    // reach 32 bytes.
    const bool argumentsOK = keyPrivate && apiKey.size() >= 32 && port > 0 && !args.contains(QStringLiteral("--api-key"))
                             && argumentAfter(args, QStringLiteral("--host")) == "127.0.0.1"
                             && QFile::exists(QString::fromUtf8(argumentAfter(args, QStringLiteral("--mmproj"))))
                             && argumentAfter(args, QStringLiteral("--threads")).toInt() > 0;
    if (!argumentsOK)
        return 3;

    QFile scriptFile(weights);
    if (!scriptFile.open(QIODevice::ReadOnly))
        return 4;
    // Text that isn't a JSON object gives an empty one, and the defaults then apply: mode "ok",
    // one failed health check and an empty reply.
    const QJsonObject script = QJsonDocument::fromJson(scriptFile.readAll()).object();
    const QString mode = script.value(QLatin1String("mode")).toString(QStringLiteral("ok"));
    if (mode == QLatin1String("exitAtStart"))
        return 5;
    // Set before the server listens, so no request can be answered while SIGTERM would still end
    // the process. Apart from this the mode behaves like "ok".
    if (mode == QLatin1String("ignoreTerm"))
        std::signal(SIGTERM, SIG_IGN);
    int healthFailures = script.value(QLatin1String("healthFailures")).toInt(1);
    const QString reply = script.value(QLatin1String("reply")).toString();

    kovi::testing::FakeHttpServer server;
    if (server.listen(port) == 0)
        return 6;
    // The handler captures locals of main by reference. That holds because serve() runs it on this
    // thread and returns before they go away.
    server.serve([&](const FakeRequest& request) {
        FakeResponse response;
        if (request.path == "/health") {
            // Counts down once for each health request: with 1 the answers are 503, 200, 200. No
            // key is asked for, since this branch comes before the authorization check.
            response.status = healthFailures-- > 0 ? 503 : 200;
            response.body = "{}";
            return response;
        }
        if (request.headers.value("authorization") != "Bearer " + apiKey) {
            response.status = 401;
            response.body = "{}";
            return response;
        }
        // Recorded before the mode is looked at, so refused, hanging and crashing requests count
        // too, but those with a wrong key do not.
        append(weights + QStringLiteral(".requests"), request.body);
        if (mode == QLatin1String("refuse")) {
            response.status = 500;
            response.body = "{\"error\":\"refused\"}";
            return response;
        }
        // At least 1, or a reply of one or two characters would give a step of 0 and an endless
        // loop. Ten characters give a step of 3 and four pieces, starting at 0, 3, 6 and 9.
        const qsizetype third = std::max<qsizetype>(1, reply.size() / 3);
        for (qsizetype at = 0; at < reply.size(); at += third)
            response.events.push_back(chunk(QJsonObject{
                {QStringLiteral("choices"),
                 QJsonArray{QJsonObject{{QStringLiteral("delta"),
                                         QJsonObject{{QStringLiteral("content"), reply.mid(at, third)}}}}}}}));
        // Returning here leaves out the finishing chunk and "[DONE]", so the client gets the whole
        // text but no sign that the stream is complete.
        if (mode == QLatin1String("crash") || mode == QLatin1String("crashSlowly")) {
            response.after = mode == QLatin1String("crash") ? FakeResponse::After::exitProcess
                                                            : FakeResponse::After::closeThenExit;
            return response;
        }
        if (mode == QLatin1String("hang")) {
            response.after = FakeResponse::After::hang;
            return response;
        }
        // The finishing chunk has an empty delta, so it adds no text. It must come after the
        // content pieces and before "[DONE]".
        response.events.push_back(chunk(QJsonObject{
            {QStringLiteral("choices"),
             QJsonArray{QJsonObject{{QStringLiteral("delta"), QJsonObject{}},
                                    {QStringLiteral("finish_reason"), QStringLiteral("stop")}}}},
            {QStringLiteral("timings"), QJsonObject{{QStringLiteral("prompt_n"), 412},
                                                    {QStringLiteral("predicted_n"), 88},
                                                    {QStringLiteral("prompt_ms"), 1200.0},
                                                    {QStringLiteral("predicted_ms"), 3400.0}}}}));
        response.events.push_back("[DONE]");
        return response;
    });
    return 0;
}
