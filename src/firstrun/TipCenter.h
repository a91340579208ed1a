#pragma once
// The tips that point at features not found yet, and what decides when each
// may show: donated events, parameters, how often a tip was shown and
// whether it was closed. All of it lives in one JSON file ("tips.json" in
// the configuration folder); resetting deletes it. GUI thread only.
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

namespace kovi {
class Defaults;
}

namespace kovi::firstrun {

class TipCenter : public QObject {
    Q_OBJECT
    Q_PROPERTY(int revision READ revision NOTIFY changed)
public:
    // The tips, by the identifiers the views use.
    static inline const QString kFasterCapture = QStringLiteral("FasterCaptureTip");
    static inline const QString kConnectAI = QStringLiteral("ConnectAITip");
    static inline const QString kAdvancedVisualTagging = QStringLiteral("AdvancedVisualTaggingTip");
    // The event donated for every save through a system capture door.
    static inline const QString kSystemCaptureUsed = QStringLiteral("discovery.systemCaptureUsed");
    // The parameters.
    static inline const QString kLibraryIsLarge = QStringLiteral("+libraryIsLarge");
    static inline const QString kMcpEnabled = QStringLiteral("+mcpEnabled");
    static inline const QString kShouldOffer = QStringLiteral("+shouldOffer");

    TipCenter(QString filePath, Defaults& defaults, QObject* parent = nullptr);
    // "tips.json" beside the settings file.
    static QString defaultFilePath();

    // At launch: wipes the tips when "discovery.resetTipsOnLaunch" is set
    // (and clears it), then starts the tagging tip's offer over.
    void configure();
    // Deletes the file and forgets everything.
    void reset();

    void donate(const QString& event, int times = 1);
    int donations(const QString& event) const { return m_donations.value(event); }
    Q_INVOKABLE void setParameter(const QString& parameter, bool value);
    bool parameter(const QString& parameter) const { return m_parameters.value(parameter, false); }

    // The person asked for a clip to be analysed again: the tagging tip is
    // offered for a clip that is not a note while no downloaded tagging
    // model is in use, and withdrawn otherwise.
    void reanalysisRequested(bool isNote, bool downloadedModelInUse);

    // The tip's rules hold, it was not closed and it is under its display
    // limit.
    Q_INVOKABLE bool isEligible(const QString& tip) const;
    // Counts one display of an eligible tip; false (and nothing counted)
    // when the tip may not show.
    Q_INVOKABLE bool beginDisplay(const QString& tip);
    // The person closed the tip; it does not come back.
    Q_INVOKABLE void dismiss(const QString& tip);

    // Bumped on every change, so that views re-read eligibility.
    int revision() const { return m_revision; }

signals:
    void changed();

private:
    bool rulesHold(const QString& tip) const;
    void load();
    void save() const;
    void touch();

    QString m_path;
    Defaults& m_defaults;
    QHash<QString, int> m_donations;
    QHash<QString, bool> m_parameters;
    QHash<QString, int> m_displays;
    QSet<QString> m_dismissed;
    int m_revision = 0;
};

} // namespace kovi::firstrun
