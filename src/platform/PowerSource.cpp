/*
 * Decides between mains and battery from the small text files that the kernel keeps for each power
 * supply. An online supply settles the answer at once; a discharging battery is only noted until
 * all entries are seen, so their order does not matter.
 */
#include "PowerSource.h"

#include <QDir>
#include <QFile>

namespace kovi {

namespace {

QString readLine(const QString& path)
{
    QFile f(path);
    // An unreadable file gives an empty text, which matches none of the values compared below, so
    // that entry has no say.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(f.readLine(256)).trimmed();
}

} // namespace

bool isOnBatteryPower()
{
    return isOnBatteryPower(QStringLiteral("/sys/class/power_supply"));
}

bool isOnBatteryPower(const QString& powerSupplyFolder)
{
    const QDir dir(powerSupplyFolder);
    bool batteryDischarging = false;
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        const QString base = dir.filePath(name);
        const QString type = readLine(base + QStringLiteral("/type"));
        if (type == QLatin1String("Mains") || type == QLatin1String("USB")) {
            if (readLine(base + QStringLiteral("/online")) == QLatin1String("1"))
                return false;
        } else if (type == QLatin1String("Battery")) {
            if (readLine(base + QStringLiteral("/scope")) == QLatin1String("Device"))
                continue; // a mouse or keyboard battery
            if (readLine(base + QStringLiteral("/status")) == QLatin1String("Discharging"))
                batteryDischarging = true;
        }
    }
    // With no supplies listed, as on many desktop computers, this is false.
    return batteryDischarging;
}

} // namespace kovi
