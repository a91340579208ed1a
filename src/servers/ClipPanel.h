#pragma once
// POST "/clip/state", POST "/clip/update" and GET "/library/vocabulary". The
// request is read on the server thread; the clip is awaited (a capture is
// answered before its clip is saved), edited and described on the GUI
// thread, in the main context.
#include "ClipEdits.h"
#include "Router.h"

#include <QPointer>
#include <QUuid>

namespace kovi {
class Clock;
}

namespace kovi::servers {

class ClipPanel final : public PanelHandler {
public:
    // gui: an object on the GUI thread; context: the main context.
    ClipPanel(os::Context& context, Clock& guiClock, QObject* gui);

    void handleClipPanel(const QByteArray& body, bool isUpdate, const ReplyChannel& channel) override;
    void handleVocabulary(const ReplyChannel& channel) override;

    static constexpr qint64 kWaitMs = 20'000;
    static constexpr qint64 kPollMs = 300;
    static constexpr int kVocabularyTags = 400;

private:
    // GUI thread: polls for the clip until the deadline, then serves.
    void waitAndServe(const QUuid& id, const std::optional<ClipEdit>& edit, const QDateTime& deadline,
                      const ReplyChannel& channel);
    void serve(store::Clip* clip, const std::optional<ClipEdit>& edit, const ReplyChannel& channel);

    os::Context& m_context;
    Clock& m_clock;
    QPointer<QObject> m_gui;
};

} // namespace kovi::servers
