#pragma once
// The set-up of a new user in three steps (save a first item, set up the
// browser extension, choose an AI model): which are done, whether the set-up
// counts as finished, and the checklist card's collapsed and dismissed state.
// Keeps what cannot be derived in the settings ("setup." keys), derives the
// extension flags from the capture server's settings, and derives them again
// on every "setupProgressDidChange". GUI thread only.
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace kovi {
class Defaults;
class Events;
} // namespace kovi

namespace kovi::firstrun {

class SetupProgress : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool firstItemSaved READ firstItemSaved NOTIFY changed)
    Q_PROPERTY(bool extensionEnabled READ extensionEnabled NOTIFY changed)
    Q_PROPERTY(bool extensionPaired READ extensionPaired NOTIFY changed)
    Q_PROPERTY(bool aiModelChosen READ aiModelChosen NOTIFY changed)
    Q_PROPERTY(bool collapsed READ collapsed WRITE setCollapsed NOTIFY changed)
    Q_PROPERTY(bool finished READ finished NOTIFY changed)
    Q_PROPERTY(bool dismissed READ dismissed NOTIFY changed)
    // Neither finished nor dismissed: the checklist card shows.
    Q_PROPERTY(bool showsChecklist READ showsChecklist NOTIFY changed)
    Q_PROPERTY(int doneCount READ doneCount NOTIFY changed)
    Q_PROPERTY(int stepCount READ stepCount CONSTANT)
    // Whether this build can offer the extension step (its store page is
    // configured); otherwise the step is not part of the set-up.
    Q_PROPERTY(bool extensionOffered READ extensionOffered CONSTANT)
public:
    enum class Step { firstItem, extensionEnabled, aiModel };
    static constexpr int kStepCount = 3;
    static QString rawValue(Step step);
    static std::optional<Step> stepFromRawValue(const QString& raw);

    // events: its setupProgressDidChange() makes the progress read the
    // extension flags again. Without extensionOffered the set-up is finished
    // by the other two steps.
    SetupProgress(Defaults& defaults, Events& events, bool extensionOffered = true, QObject* parent = nullptr);

    bool firstItemSaved() const { return m_firstItemSaved; }
    bool extensionEnabled() const { return m_extensionEnabled; }
    bool extensionPaired() const { return m_extensionPaired; }
    bool aiModelChosen() const { return m_aiModelChosen; }
    bool collapsed() const { return m_collapsed; }
    bool finished() const { return m_finished; }
    bool dismissed() const { return m_dismissed; }
    bool showsChecklist() const { return !m_finished && !m_dismissed; }
    // Of the steps this build offers.
    int doneCount() const;
    int stepCount() const { return m_extensionOffered ? kStepCount : kStepCount - 1; }
    bool extensionOffered() const { return m_extensionOffered; }

    bool isDone(Step step) const;
    // The step by its raw value ("firstItem", "extensionEnabled", "aiModel");
    // false for other names.
    Q_INVOKABLE bool isDone(const QString& step) const;

    Q_INVOKABLE void markFirstItemSaved();
    Q_INVOKABLE void markAIModelChosen();
    void setCollapsed(bool collapsed);
    Q_INVOKABLE void dismiss();
    // Reads the extension flags again, then evaluates.
    void refresh();

signals:
    void changed();

private:
    void evaluate();
    void set(bool& field, bool value);

    Defaults& m_defaults;
    bool m_extensionOffered = true;
    bool m_firstItemSaved = false;
    bool m_extensionEnabled = false;
    bool m_extensionPaired = false;
    bool m_aiModelChosen = false;
    bool m_collapsed = false;
    bool m_finished = false;
    bool m_dismissed = false;
};

} // namespace kovi::firstrun
