#pragma once
// What a second `kovi` process hands to the running one: links to open,
// files to import, or just a request to show the library window. Carried as
// one JSON object over the single-instance channel.
#include <QByteArray>
#include <QStringList>
#include <optional>

namespace kovi::app {

struct ForwardRequest {
    QStringList links;
    QStringList files; // absolute paths
    bool reopen = false; // show the library window (nothing else was asked)

    QByteArray toJson() const;
    // Strict: an object whose "links" and "files" are arrays of strings and
    // whose "reopen" is a Boolean; anything else is refused.
    static std::optional<ForwardRequest> fromJson(const QByteArray& json);
    bool operator==(const ForwardRequest&) const = default;
};

// The running Kovi's answer to a request, given once it has handled it:
// each link or file it refused, as "<link or file>: <why>", and how many it
// took (links routed, files saved). Empty when there was nothing to take.
struct ForwardAnswer {
    QStringList refused;
    int taken = 0;

    // The exit status of the `kovi` that sent the request, by the rule of
    // every door that takes files: 1 when it refused something and took
    // nothing, else 0.
    int exitStatus() const;

    QByteArray toJson() const;
    // Strict as ForwardRequest::fromJson: "refused" is an array of strings,
    // "taken" (absent: 0) a whole number.
    static std::optional<ForwardAnswer> fromJson(const QByteArray& json);
    bool operator==(const ForwardAnswer&) const = default;
};

// The command line of `kovi`, parsed:
//   kovi                      show the library window
//   kovi LINK|FILE…           open "kovi:"/"brimvale:" links, import files
//                              (paths or file:// URLs; "Open with Kovi")
//   kovi add FILE…            import files into the library
struct CommandLine {
    ForwardRequest request;
    bool help = false;
    // Started by a Kovi restarting itself (its process id): this process
    // waits for that one to quit instead of handing it the request.
    std::optional<qint64> restartOf;
    // --background: started by the session bus for desktop search; the
    // library window opens only when asked for.
    bool background = false;
    QString error; // non-empty: refuse to start
    QStringList warnings;
};

// args without the program name; relative paths are resolved against cwd.
CommandLine parseCommandLine(const QStringList& args, const QString& cwd);

// Whether the text is a link of one of Kovi's schemes ("kovi", "brimvale";
// the scheme compared without regard to case).
bool isKoviLink(const QString& text);

QString usageText();

} // namespace kovi::app
