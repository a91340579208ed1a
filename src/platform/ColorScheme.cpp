/*
 * Turns the desktop's answers, which come in several shapes, into one dark flag that signals its
 * changes. The constructor subscribes to the portal's signal before it sends the Read call, so a
 * change made in between is not missed. The reply either sets the flag or sends control to
 * readFallbacks(), which tries kdeglobals first and then a gsettings process. The parsers return
 * no value when a source says nothing usable, and the flag then stays as it was, except where a
 * live signal reports no preference.
 */
#include "ColorScheme.h"

#include "Log.h"

#include <QColor>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>

namespace kovi {

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// Read answers a variant holding the value's variant; ReadOne and the signal the value's.
std::optional<uint> portalNumber(QVariant value)
{
    // Read's answer takes two rounds, the signal's value one or none; the bound stops deeper
    // nesting from being followed.
    for (int depth = 0; depth < 3 && value.canConvert<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    // Still a marshalled D-Bus container here, so not a plain number.
    if (value.canConvert<QDBusArgument>())
        return std::nullopt;
    bool ok = false;
    const uint number = value.toUInt(&ok);
    return ok ? std::optional<uint>(number) : std::nullopt;
}
} // namespace

void ColorScheme::setDark(bool dark)
{
    if (dark == m_dark)
        return;
    // Stored before the signal, so that a listener calling dark() gets the new value.
    m_dark = dark;
    emit darkChanged();
}

std::optional<bool> DesktopColorScheme::fromPortalValue(uint value)
{
    if (value == 1)
        return true;
    if (value == 2)
        return false;
    return std::nullopt;
}

std::optional<bool> DesktopColorScheme::fromKdeGlobals(const QString& path)
{
    QFile file(path);
    // A file above 1 MiB (1 << 20 bytes) is not parsed.
    if (!file.exists() || file.size() > 1 << 20)
        return std::nullopt;
    QSettings settings(path, QSettings::IniFormat);
    const QVariant value = settings.value(QStringLiteral("Colors:Window/BackgroundNormal"));
    // QSettings splits an unquoted INI value at its commas and gives a list; a quoted one arrives
    // as a single string and is split here.
    const QStringList parts = value.typeId() == QMetaType::QStringList ? value.toStringList()
                                                                        : value.toString().split(QLatin1Char(','));
    if (parts.size() < 3)
        return std::nullopt;
    int rgb[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        rgb[i] = parts[i].trimmed().toInt(&ok);
        if (!ok || rgb[i] < 0 || rgb[i] > 255)
            return std::nullopt;
    }
    // HSL lightness is the mean of the largest and smallest channel: 35,38,41 gives 38/255, about
    // 0.15, so dark; 239,240,241 gives about 0.94, so light.
    return QColor(rgb[0], rgb[1], rgb[2]).lightnessF() < 0.5;
}

std::optional<bool> DesktopColorScheme::fromGnomeSetting(const QString& printed)
{
    // gsettings prints strings in single quotes with a newline: 'prefer-dark' is reduced to
    // prefer-dark. The suffix test below also takes theme names such as Adwaita-dark, while plain
    // Adwaita yields no answer.
    const QString value = printed.trimmed().remove(QLatin1Char('\'')).toLower();
    if (value == QLatin1String("prefer-dark") || value.endsWith(QLatin1String("-dark")))
        return true;
    if (value == QLatin1String("prefer-light") || value == QLatin1String("default"))
        return false;
    return std::nullopt;
}

DesktopColorScheme::DesktopColorScheme(QDBusConnection bus, QString configFolder, QObject* parent)
    : ColorScheme(parent), m_bus(std::move(bus))
{
    if (!m_bus.isConnected()) {
        // This runs inside the constructor, before anyone can connect to darkChanged, so the
        // creator has to read dark() for the kdeglobals result.
        readFallbacks(configFolder);
        m_decided = true;
        return;
    }
    // Naming the service makes the bus deliver only the portal's own signals.
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                  SLOT(settingChanged(QDBusMessage)));
    // Asked without waiting: the window starts in the light appearance and
    // turns dark when the answer comes, which is before its first frame
    // where the portal runs.
    QDBusMessage read = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    read << kNamespace << kKey;
    // The call fails after 5 seconds without a reply, which leads to the fallbacks. As a child of
    // this object, the watcher goes away with it.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(read, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, configFolder] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        const std::optional<uint> number = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
            ? portalNumber(reply.arguments().constFirst())
            : std::nullopt;
        // No number means an error, an empty reply or an unusable value, so the portal is not
        // counted as followed.
        if (!number) {
            KOVI_LOG_INFO("platform") << "no colour scheme from the settings portal:" << reply.errorMessage();
            readFallbacks(configFolder);
        } else if (const auto dark = fromPortalValue(*number)) {
            m_followsPortal = true;
            setDark(*dark);
        } else {
            // The portal answered but has no preference (0, say): its signals still count, and the
            // fallbacks only supply the starting value.
            m_followsPortal = true;
            readFallbacks(configFolder);
        }
        m_decided = true;
    });
}

void DesktopColorScheme::settingChanged(const QDBusMessage& signal)
{
    const QVariantList args = signal.arguments();
    // The portal announces changes of other settings through the same signal.
    if (args.size() != 3 || args[0].toString() != kNamespace || args[1].toString() != kKey)
        return;
    m_followsPortal = true;
    // Unlike at the start, no preference means light here and the fallbacks are not asked again. A
    // value that is not a number leaves the scheme unchanged.
    if (const auto number = portalNumber(args[2]))
        setDark(fromPortalValue(*number).value_or(false));
}

void DesktopColorScheme::readFallbacks(const QString& configFolder)
{
    const QString folder = !configFolder.isEmpty() ? configFolder
                                                    : QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // A usable KDE colour, dark or light, ends the search before GNOME is asked.
    if (const auto dark = fromKdeGlobals(QDir(folder).filePath(QStringLiteral("kdeglobals")))) {
        setDark(*dark);
        return;
    }
    if (!configFolder.isEmpty())
        return; // a folder of its own (tests): not this desktop's GNOME settings
    const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (gsettings.isEmpty())
        return;
    auto* process = new QProcess(this);
    // Arrives from the event loop, so possibly after decided() has become true.
    connect(process, &QProcess::finished, this, [this, process](int code, QProcess::ExitStatus status) {
        process->deleteLater();
        if (status != QProcess::NormalExit || code != 0)
            return;
        if (const auto dark = fromGnomeSetting(QString::fromUtf8(process->read(256))))
            setDark(*dark);
    });
    // A process that fails to start emits no finished signal, so it is released here.
    connect(process, &QProcess::errorOccurred, process, &QObject::deleteLater);
    process->start(gsettings, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                               QStringLiteral("color-scheme")});
}

} // namespace kovi
