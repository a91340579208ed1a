/*
 * Answers the extension's clip and vocabulary requests across two threads. A clip request is
 * parsed and checked on the calling thread, so bad input is refused without a trip to the GUI
 * thread; good requests are queued there, wait until the clip exists, are applied if they carry an
 * edit, and are answered through the ReplyChannel captured along with them.
 */
#include "ClipPanel.h"

#include "platform/BoundedJson.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/objectstore/Context.h"
#include "store/ClipModel.h"
#include "store/ClipOperations.h"

namespace kovi::servers {

ClipPanel::ClipPanel(os::Context& context, Clock& guiClock, QObject* gui)
    : m_context(context), m_clock(guiClock), m_gui(gui)
{
}

void ClipPanel::handleClipPanel(const QByteArray& body, bool isUpdate, const ReplyChannel& channel)
{
    const auto json = parseBoundedJson(body);
    const auto member = json.is_object() ? json.find("clipID") : json.end();
    const QString text = json.is_object() && member != json.end() && member->is_string()
        ? QString::fromStdString(member->get<std::string>())
        : QString();
    const QUuid id = QUuid::fromString(text);
    // QUuid::fromString() also takes the 38-character form in braces; the length test admits only
    // the plain 36-character one.
    if (text.size() != 36 || id.isNull()) {
        channel.send(HttpReply::message(status::badRequest, false, "bad clip id"));
        return;
    }
    std::optional<ClipEdit> edit;
    if (isUpdate) {
        edit = ClipEdit::fromJson(json);
        if (!edit) {
            channel.send(HttpReply::message(status::badRequest, false, "bad edit"));
            return;
        }
    }
    if (!m_gui)
        return;
    QMetaObject::invokeMethod(m_gui, [this, id, edit, channel] {
        waitAndServe(id, edit, m_clock.now().addMSecs(kWaitMs), channel);
    }, Qt::QueuedConnection);
}

// Looks for the clip before testing the deadline, so one that turns up at the last poll is still
// served. A timer rather than a loop keeps the GUI thread free between tries, so the save being
// waited for can run there: with 20,000 ms and a poll after each 300 ms, about 67 tries follow the
// first.
void ClipPanel::waitAndServe(const QUuid& id, const std::optional<ClipEdit>& edit, const QDateTime& deadline,
                             const ReplyChannel& channel)
{
    if (store::Clip* clip = store::fetchClip(id, m_context)) {
        serve(clip, edit, channel);
        return;
    }
    if (m_clock.now() >= deadline) {
        channel.send(HttpReply::message(status::notFound, false, "not_found"));
        return;
    }
    m_clock.singleShot(kPollMs, m_gui, [this, id, edit, deadline, channel] { waitAndServe(id, edit, deadline, channel); });
}

void ClipPanel::serve(store::Clip* clip, const std::optional<ClipEdit>& edit, const ReplyChannel& channel)
{
    if (edit) {
        const Status applied = ClipEdits::apply(*edit, clip, m_context);
        if (!applied.ok()) {
            KOVI_LOG_ERROR("capture-server").noquote() << "Panel edit failed:" << log::redact(applied.error().description());
            channel.send(HttpReply::message(status::internalError, false, "save failed"));
            return;
        }
    }
    channel.send(HttpReply::json(status::ok, ClipEdits::clipState(clip)));
}

void ClipPanel::handleVocabulary(const ReplyChannel& channel)
{
    if (!m_gui)
        return;
    QMetaObject::invokeMethod(m_gui, [this, channel] {
        channel.send(HttpReply::json(status::ok, ClipEdits::libraryVocabulary(m_context, kVocabularyTags)));
    }, Qt::QueuedConnection);
}

} // namespace kovi::servers
