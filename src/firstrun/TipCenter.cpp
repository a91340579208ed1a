/*
 * Decides which feature tips may show, from donation counts, boolean parameters, display counts
 * and a set of closed tips. The constructor loads these from the JSON file. Each later change
 * updates its table, saves the whole state and calls touch(), which makes views ask again. A view
 * calls beginDisplay() when it is about to show a tip, because that both checks eligibility and
 * uses up one display.
 */
#include "TipCenter.h"

#include "platform/Defaults.h"
#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace kovi::firstrun {

namespace {
constexpr int kFasterCaptureDonations = 3;

// How many times a tip may be shown; nothing: no limit.
std::optional<int> displayLimit(const QString& tip)
{
    // A tip listed here is used up by its first display, closed or not.
    if (tip == TipCenter::kFasterCapture || tip == TipCenter::kAdvancedVisualTagging)
        return 1;
    return std::nullopt;
}

// A template so that the int tables and the bool table share one conversion to JSON.
template <typename T>
QJsonObject toObject(const QHash<QString, T>& hash)
{
    QJsonObject object;
    for (auto it = hash.begin(); it != hash.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}
} // namespace

TipCenter::TipCenter(QString filePath, Defaults& defaults, QObject* parent)
    : QObject(parent), m_path(std::move(filePath)), m_defaults(defaults)
{
    load();
}

QString TipCenter::defaultFilePath()
{
    return QFileInfo(Defaults::defaultFilePath()).absolutePath() + QStringLiteral("/tips.json");
}

void TipCenter::configure()
{
    if (m_defaults.boolValue(SettingsKey::ResetTipsOnLaunch)) {
        // Cleared before the wipe so that one request resets the tips once, not at every launch.
        m_defaults.setValue(SettingsKey::ResetTipsOnLaunch, false);
        reset();
    }
    // Comes after the possible reset, which would erase it. An offer left from the last run ends
    // here, and the tagging tip waits for a new reanalysisRequested().
    setParameter(kShouldOffer, false);
}

void TipCenter::reset()
{
    // remove() also fails for a file that does not exist, so the check avoids a needless warning.
    if (QFile::exists(m_path) && !QFile::remove(m_path))
        KOVI_LOG_WARN("tips") << "could not delete the tips file";
    m_donations.clear();
    m_parameters.clear();
    m_displays.clear();
    m_dismissed.clear();
    // Nothing is saved, since a missing file already loads as the empty state.
    touch();
}

void TipCenter::donate(const QString& event, int times)
{
    // Keeps a donation from lowering a count.
    if (times <= 0)
        return;
    m_donations[event] += times;
    save();
    touch();
}

void TipCenter::setParameter(const QString& parameter, bool value)
{
    // An unset parameter also reads as false, so contains() is needed for a first explicit false
    // to be stored.
    if (m_parameters.value(parameter, false) == value && m_parameters.contains(parameter))
        return;
    m_parameters[parameter] = value;
    save();
    touch();
}

void TipCenter::reanalysisRequested(bool isNote, bool downloadedModelInUse)
{
    setParameter(kShouldOffer, !isNote && !downloadedModelInUse);
}

bool TipCenter::rulesHold(const QString& tip) const
{
    // Two donations are not enough; the third makes the tip eligible, and it stays so for higher
    // counts.
    if (tip == kFasterCapture)
        return donations(kSystemCaptureUsed) >= kFasterCaptureDonations;
    // Unset parameters read as false, so an unknown library size holds the tip back while an
    // unknown MCP state does not.
    if (tip == kConnectAI)
        return parameter(kLibraryIsLarge) && !parameter(kMcpEnabled);
    if (tip == kAdvancedVisualTagging)
        return parameter(kShouldOffer);
    return false;
}

bool TipCenter::isEligible(const QString& tip) const
{
    if (!rulesHold(tip) || m_dismissed.contains(tip))
        return false;
    const auto limit = displayLimit(tip);
    // With a limit of 1, 0 < 1 allows the first display and 1 < 1 refuses the next.
    return !limit || m_displays.value(tip) < *limit;
}

bool TipCenter::beginDisplay(const QString& tip)
{
    if (!isEligible(tip))
        return false;
    // For a tip with a limit of 1, isEligible() turns false from here on, even while the tip is on
    // screen. The caller must go by the returned value to keep it visible.
    m_displays[tip] += 1;
    save();
    touch();
    return true;
}

void TipCenter::dismiss(const QString& tip)
{
    if (m_dismissed.contains(tip))
        return;
    m_dismissed.insert(tip);
    save();
    touch();
}

void TipCenter::touch()
{
    // Raised before the signal so that a handler reads the new number. It is not saved and starts
    // at 0 in each run.
    ++m_revision;
    emit changed();
}

void TipCenter::load()
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Text that is not valid JSON gives an empty object, so a damaged file loads like an empty
    // one.
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonObject donations = root.value(QStringLiteral("donations")).toObject();
    // A value that is not a whole number reads as 0, and max() lifts a negative one such as -2 to
    // 0.
    for (auto it = donations.begin(); it != donations.end(); ++it)
        m_donations.insert(it.key(), std::max(0, it.value().toInt()));
    const QJsonObject parameters = root.value(QStringLiteral("parameters")).toObject();
    for (auto it = parameters.begin(); it != parameters.end(); ++it)
        m_parameters.insert(it.key(), it.value().toBool());
    const QJsonObject displays = root.value(QStringLiteral("displays")).toObject();
    for (auto it = displays.begin(); it != displays.end(); ++it)
        m_displays.insert(it.key(), std::max(0, it.value().toInt()));
    for (const QJsonValue& tip : root.value(QStringLiteral("dismissed")).toArray())
        m_dismissed.insert(tip.toString());
}

void TipCenter::save() const
{
    QJsonArray dismissed;
    for (const QString& tip : m_dismissed)
        dismissed.append(tip);
    const QJsonObject root{{QStringLiteral("donations"), toObject(m_donations)},
                           {QStringLiteral("parameters"), toObject(m_parameters)},
                           {QStringLiteral("displays"), toObject(m_displays)},
                           {QStringLiteral("dismissed"), dismissed}};
    // QSaveFile does not create missing folders.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    // Writes to a temporary file that replaces the old one at commit(), so a failed save leaves
    // the previous state on disk.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        KOVI_LOG_WARN("tips") << "could not write the tips file";
        return;
    }
    // Set before any content is written, so that the data is readable by the owner alone from the
    // start.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
    // commit() also reports earlier write errors, which is why the result of write() is not
    // checked. The tables in memory keep the change either way.
    if (!file.commit())
        KOVI_LOG_WARN("tips") << "could not write the tips file";
}

} // namespace kovi::firstrun
