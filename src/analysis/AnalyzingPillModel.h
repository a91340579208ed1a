#pragma once
// What the analyzing pill shows and does: whether it is visible, its form
// (detailed or compact), state icon, status and compact texts, progress
// values, the pause control's look and tooltip, and the skip button. It owns
// no state: it follows the analysis progress and the tagging control and
// forwards its buttons to the tagging control. GUI thread.
#include <QObject>
#include <QString>

namespace kovi::analysis {

class AnalysisProgress;
class TaggingControl;

class AnalyzingPillModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool visible READ visible NOTIFY changed)
    Q_PROPERTY(bool detailed READ detailed NOTIFY changed)
    Q_PROPERTY(QString stateIcon READ stateIcon NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString compactText READ compactText NOTIFY changed)
    Q_PROPERTY(int progressValue READ progressValue NOTIFY changed)
    Q_PROPERTY(int progressTotal READ progressTotal NOTIFY changed)
    Q_PROPERTY(bool pauseControlShown READ pauseControlShown NOTIFY changed)
    Q_PROPERTY(QString pauseControlText READ pauseControlText NOTIFY changed)
    Q_PROPERTY(QString pauseControlIcon READ pauseControlIcon NOTIFY changed)
    Q_PROPERTY(QString pauseControlToolTip READ pauseControlToolTip NOTIFY changed)
    Q_PROPERTY(bool skipShown READ skipShown NOTIFY changed)
    Q_PROPERTY(QString skipToolTip READ skipToolTip CONSTANT)
    // A quiet line under the pill while a model the analysis needs arrives
    // ("Downloading the model for search by meaning… 12 of 217 MB"); empty
    // otherwise. Shown whether or not clips are being analysed.
    Q_PROPERTY(QString modelLine READ modelLine NOTIFY changed)
public:
    // Icon names: "spinner" (a busy indicator), "pause.circle.fill", "battery.25".
    AnalyzingPillModel(AnalysisProgress& progress, TaggingControl& control, bool showsCount = true,
                       int minimumCount = 1, QObject* parent = nullptr);

    bool visible() const;
    bool detailed() const;
    QString stateIcon() const;
    QString statusText() const;
    QString compactText() const;
    int progressValue() const;
    int progressTotal() const;
    bool pauseControlShown() const;
    // Empty for the icon form (running); "Resume" or "Tag now" while held.
    QString pauseControlText() const;
    QString pauseControlIcon() const;
    QString pauseControlToolTip() const;
    bool skipShown() const { return detailed(); }
    QString skipToolTip() const;
    QString modelLine() const { return m_modelLine; }
    void setModelLine(const QString& line);

    Q_INVOKABLE void togglePause();
    Q_INVOKABLE void skip();

Q_SIGNALS:
    void changed();

private:
    int activeCount() const;

    AnalysisProgress& m_progress;
    TaggingControl& m_control;
    bool m_showsCount;
    int m_minimumCount;
    QString m_modelLine;
};

} // namespace kovi::analysis
