#pragma once
// The What's New sheet of one presenter. In update mode it shows the notes
// an update brought and closing it records the running version as seen; in
// history mode it shows every note up to the running version and closing it
// records nothing. An item's "Try it" is handed to the presenter through
// actionRequested; the sheet stays open.
//
// The library window's sheet also takes up the "What's New in Kovi" command:
// when the window comes on screen it shows the history if the command is
// waiting, else the notes not seen yet.
#include "ReleaseNotes.h"

#include <QObject>
#include <QVariantList>
#include <functional>

namespace kovi {
class Defaults;
class Events;
} // namespace kovi

namespace kovi::firstrun {

class WhatsNewSheet : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool open READ isOpen NOTIFY changed)
    Q_PROPERTY(bool updateMode READ updateMode NOTIFY changed)
    Q_PROPERTY(QVariantList notes READ notes NOTIFY changed)
    Q_PROPERTY(QString closeTitle READ closeTitle NOTIFY changed)
public:
    enum class Mode { none, update, history };
    // Takes the waiting "What's New in Kovi" request: true (and cleared) when
    // one is waiting.
    using TakeHistoryRequest = std::function<bool()>;

    WhatsNewSheet(Defaults& defaults, QString version, QList<ReleaseNote> catalogue = releaseNotesCatalogue(),
                  QObject* parent = nullptr);

    // For the library window: the command's request and its notification.
    void followHistoryRequests(Events& events, TakeHistoryRequest take);

    bool isOpen() const { return m_mode != Mode::none; }
    Mode mode() const { return m_mode; }
    bool updateMode() const { return m_mode == Mode::update; }
    const QList<ReleaseNote>& shownNotes() const { return m_notes; }
    // [{version, date, headline, items: [{symbol, title, detail, hasAction}]}]
    QVariantList notes() const;
    QString closeTitle() const;

    Q_INVOKABLE void showHistory();
    void showUpdate(QList<ReleaseNote> notes);
    // The library window came on screen (or went away).
    Q_INVOKABLE void windowAppeared();
    Q_INVOKABLE void windowDisappeared() { m_windowShown = false; }
    // "Continue" / "Done".
    Q_INVOKABLE void close();
    // "Try it" of an item.
    Q_INVOKABLE void tryItem(int noteIndex, int itemIndex);

signals:
    void changed();
    // kind: "settingsTab" (value: the tab's raw value) or "url".
    void actionRequested(const QString& kind, const QString& value);

private:
    void historyRequested();

    Defaults& m_defaults;
    QString m_version;
    QList<ReleaseNote> m_catalogue;
    TakeHistoryRequest m_takeHistoryRequest;
    Mode m_mode = Mode::none;
    QList<ReleaseNote> m_notes;
    bool m_windowShown = false;
};

} // namespace kovi::firstrun
