/*
 * Keeps the state of one release-notes sheet: a mode and the notes that go with it, changed
 * together and then announced by one changed signal. A window coming on screen or a history
 * request picks what to show, and closing empties the sheet again. The waiting history request
 * lives outside and is read through a callback that also clears it.
 */
#include "WhatsNewSheet.h"

#include "platform/Defaults.h"
#include "platform/Events.h"

#include <QVariantMap>

namespace kovi::firstrun {

WhatsNewSheet::WhatsNewSheet(Defaults& defaults, QString version, QList<ReleaseNote> catalogue, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_version(std::move(version)), m_catalogue(std::move(catalogue))
{
}

void WhatsNewSheet::followHistoryRequests(Events& events, TakeHistoryRequest take)
{
    m_takeHistoryRequest = std::move(take);
    connect(&events, &Events::openWhatsNew, this, &WhatsNewSheet::historyRequested);
}

void WhatsNewSheet::historyRequested()
{
    // Without a window on screen the request waits for the next one.
    if (!m_windowShown)
        return;
    // The signal already says that a request was made, so the result is ignored. The call is for
    // its clearing effect: left waiting, the request would bring the history up again at the next
    // windowAppeared.
    if (m_takeHistoryRequest)
        m_takeHistoryRequest();
    showHistory();
}

void WhatsNewSheet::windowAppeared()
{
    m_windowShown = true;
    // A waiting request goes first. The history then takes the place of the unseen notes for this
    // appearance, and since closing it writes no setting, they are not marked as seen.
    if (m_takeHistoryRequest && m_takeHistoryRequest()) {
        showHistory();
        return;
    }
    auto pending = pendingReleaseNotes(m_defaults, m_version, m_catalogue);
    if (!pending.isEmpty())
        showUpdate(std::move(pending));
}

void WhatsNewSheet::showHistory()
{
    m_mode = Mode::history;
    m_notes = releaseNotesUpTo(m_catalogue, m_version, {ReleasePlatforms::mac});
    emit changed();
}

void WhatsNewSheet::showUpdate(QList<ReleaseNote> notes)
{
    m_mode = Mode::update;
    m_notes = std::move(notes);
    emit changed();
}

QString WhatsNewSheet::closeTitle() const
{
    return m_mode == Mode::update ? QStringLiteral("Continue") : QStringLiteral("Done");
}

QVariantList WhatsNewSheet::notes() const
{
    QVariantList list;
    // Order and positions must match m_notes, because tryItem finds an item by these two indexes.
    for (const ReleaseNote& note : m_notes) {
        QVariantList items;
        for (const ReleaseNoteItem& item : note.items)
            items.append(QVariantMap{{QStringLiteral("symbol"), item.symbol},
                                     {QStringLiteral("title"), item.title},
                                     {QStringLiteral("detail"), item.detail},
                                     {QStringLiteral("hasAction"), item.action.has_value()}});
        list.append(QVariantMap{{QStringLiteral("version"), note.version},
                                {QStringLiteral("date"), note.date},
                                {QStringLiteral("headline"), note.headline},
                                {QStringLiteral("items"), items}});
    }
    return list;
}

void WhatsNewSheet::close()
{
    if (m_mode == Mode::none)
        return;
    // The mode has to be tested before it is reset below.
    if (m_mode == Mode::update)
        m_defaults.setValue(SettingsKey::WhatsNewLastSeenVersion, m_version);
    m_mode = Mode::none;
    m_notes.clear();
    emit changed();
}

void WhatsNewSheet::tryItem(int noteIndex, int itemIndex)
{
    // After close the notes are empty, so a late call ends here.
    if (noteIndex < 0 || noteIndex >= m_notes.size())
        return;
    const auto& items = m_notes.at(noteIndex).items;
    if (itemIndex < 0 || itemIndex >= items.size() || !items.at(itemIndex).action)
        return;
    const ReleaseAction& action = *items.at(itemIndex).action;
    if (action.kind == ReleaseAction::Kind::url)
        emit actionRequested(QStringLiteral("url"), action.url.toString());
    else
        emit actionRequested(QStringLiteral("settingsTab"), action.settingsTab);
}

} // namespace kovi::firstrun
