/*
 * Reads .desktop files and mimeapps.list with one small group parser, and answers from the disk at
 * each call, since nothing but the two folder lists is kept. A desktop ID ties the calls together:
 * defaultBrowserID or a caller's candidates supply it, find turns it into a DesktopBrowser, and
 * open uses it to read the Exec line again and start the program. The order of the folders decides
 * which file counts when several hold the same ID.
 */
#include "DesktopBrowsers.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>

namespace kovi {

namespace {
// The values of one group of a .desktop or mimeapps.list file.
QHash<QString, QString> groupValues(const QString& path, const QString& group)
{
    QHash<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return values;
    QTextStream in(&file);
    const QString header = QLatin1Char('[') + group + QLatin1Char(']');
    bool inGroup = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        // Any other header ends the group, so the Exec of a "[Desktop Action new-window]" section
        // doesn't mix with the main entry's. The header must match in full.
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == header;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (inGroup && eq > 0) {
            const QString key = line.left(eq).trimmed();
            // The first of repeated keys wins. A translated name such as "Name[de]" is a key of
            // its own and leaves "Name" alone.
            if (!values.contains(key))
                values.insert(key, line.mid(eq + 1).trimmed());
        }
    }
    return values;
}

const QString kDesktopEntry = QStringLiteral("Desktop Entry");
} // namespace

DesktopBrowsers::DesktopBrowsers(QStringList applicationDirs, QStringList configDirs)
    : m_applicationDirs(std::move(applicationDirs)), m_configDirs(std::move(configDirs))
{
}

DesktopBrowsers DesktopBrowsers::forSession()
{
    QStringList apps = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    // Flatpak and Snap export their .desktop files here; a session whose
    // XDG_DATA_DIRS misses them still finds those browsers.
    const QString home = QDir::homePath();
    for (const QString& dir : {home + QStringLiteral("/.local/share/flatpak/exports/share/applications"),
                               QStringLiteral("/var/lib/flatpak/exports/share/applications"),
                               QStringLiteral("/var/lib/snapd/desktop/applications")})
        if (!apps.contains(dir))
            apps << dir;
    QStringList config = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation))
        config << dir; // mimeapps.list may also sit beside the .desktop files
    return DesktopBrowsers(apps, config);
}

QString DesktopBrowsers::desktopFilePath(const QString& desktopID) const
{
    // A .desktop ID is one file name; anything else names no browser.
    if (desktopID.isEmpty() || desktopID.contains(QLatin1Char('/')) || !desktopID.endsWith(QLatin1String(".desktop")))
        return {};
    // The first folder holding the file wins, so a user's own copy can stand in for the system's.
    // When that copy is hidden, find gives nothing, even if a later folder has a visible one.
    for (const QString& dir : m_applicationDirs) {
        const QString path = dir + QLatin1Char('/') + desktopID;
        if (QFile::exists(path))
            return path;
    }
    return {};
}

std::optional<DesktopBrowser> DesktopBrowsers::find(const QString& desktopID) const
{
    const QString path = desktopFilePath(desktopID);
    if (path.isEmpty())
        return std::nullopt;
    const auto entry = groupValues(path, kDesktopEntry);
    if (entry.value(QStringLiteral("Hidden")) == QLatin1String("true") || entry.value(QStringLiteral("Exec")).isEmpty())
        return std::nullopt;
    // An entry without a Name shows its desktop ID instead.
    return DesktopBrowser{entry.value(QStringLiteral("Name"), desktopID), desktopID, entry.value(QStringLiteral("Icon"))};
}

QList<DesktopBrowser> DesktopBrowsers::installed(const QStringList& candidateIDs) const
{
    QList<DesktopBrowser> browsers;
    for (const QString& id : candidateIDs)
        if (const auto browser = find(id))
            browsers.append(*browser);
    return browsers;
}

// Folder order comes before scheme order: an http entry in an earlier folder beats an https entry
// in a later one. The ID is returned as written, without a check that such a browser is installed;
// find does that.
QString DesktopBrowsers::defaultBrowserID() const
{
    for (const QString& dir : m_configDirs) {
        const auto defaults = groupValues(dir + QStringLiteral("/mimeapps.list"), QStringLiteral("Default Applications"));
        for (const QString& type : {QStringLiteral("x-scheme-handler/https"), QStringLiteral("x-scheme-handler/http")}) {
            // The value is a list in order of preference: "firefox.desktop;chromium.desktop;"
            // gives "firefox.desktop". An absent type gives an empty string and the search goes
            // on.
            const QString first = defaults.value(type).split(QLatin1Char(';'), Qt::SkipEmptyParts).value(0).trimmed();
            if (!first.isEmpty())
                return first;
        }
    }
    return {};
}

// "browser --new-window %U" becomes the program, "--new-window" and the URL; in "browser %i %u"
// the "%i" is dropped.
QStringList DesktopBrowsers::execArguments(const QString& execLine, const QUrl& url)
{
    QStringList out;
    bool placed = false;
    for (const QString& arg : QProcess::splitCommand(execLine)) {
        if (arg == QLatin1String("%u") || arg == QLatin1String("%U") || arg == QLatin1String("%f")
            || arg == QLatin1String("%F")) {
            // The link goes in once, at the first URL or file code; later ones are dropped.
            if (!placed)
                out << url.toString();
            placed = true;
        } else if (arg.size() == 2 && arg.startsWith(QLatin1Char('%'))) {
            continue; // other field codes carry nothing here
        } else {
            out << arg;
        }
    }
    // A line without such a code gets the link as its last argument. An empty line stays empty,
    // which open takes as a failure.
    if (!placed && !out.isEmpty())
        out << url.toString();
    return out;
}

bool DesktopBrowsers::open(const DesktopBrowser& browser, const QUrl& url) const
{
    // If the file has gone since find, the path is empty, nothing is read and open returns false.
    const QString exec = groupValues(desktopFilePath(browser.desktopID), kDesktopEntry).value(QStringLiteral("Exec"));
    const QStringList args = execArguments(exec, url);
    if (args.isEmpty())
        return false;
    // True means that the process was started, not that the page was shown.
    return QProcess::startDetached(args.first(), args.mid(1));
}

} // namespace kovi
