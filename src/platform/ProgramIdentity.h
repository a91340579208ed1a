#pragma once
// What a running program is, told by what the system vouches for rather
// than by the name it runs under (a copy of any tool can be called
// "chrome"): the Debian package that installed its executable, the Flatpak
// application whose sandbox it runs in (its "/.flatpak-info", else its
// control group's scope), or the Snap it comes from. A Flatpak is as the
// sandbox's own records say, which a program of the same user could forge;
// the package and the Snap are the system's.
#include <QString>

namespace kovi::platform {

struct ProgramIdentity {
    enum class Source { unidentified, package, flatpak, snap };
    Source source = Source::unidentified;
    QString name;       // the package, the Flatpak application ID or the snap's name
    QString executable; // the resolved executable it was told by
    bool operator==(const ProgramIdentity&) const = default;
};

// The identity of process pid, whose executable (where /proc/PID/exe leads)
// is given. A package is looked for only when the executable and every
// folder above it belong to root and no one else may write them: a file the
// user could have put there proves nothing. Blocking (reads /proc, may run
// dpkg-query, for about timeoutMs in all at most); never on the GUI thread.
ProgramIdentity identifyProgram(qint64 pid, const QString& executable, int timeoutMs = 1000,
                                const QString& procRoot = QStringLiteral("/proc"));

// Whether the file and each folder above it are root's and writable by no
// one else.
bool isSystemFile(const QString& path);

// The installed Debian package that holds the file, or "" (none, or dpkg
// did not answer within timeoutMs).
QString debianPackageOf(const QString& path, int timeoutMs);

} // namespace kovi::platform
