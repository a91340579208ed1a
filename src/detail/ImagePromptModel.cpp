/*
 * Shows the prompt stored on the detail's clip and has a new one written on request. generate()
 * hands the clip to the generator with a callback, which clears the generating flag and then
 * stores the text. No copy of the prompt is kept here: prompt() reads the clip each time, so a
 * change of detail, clip or stored text is announced with promptChanged.
 */
#include "ImagePromptModel.h"

#include "DetailEdits.h"
#include "platform/objectstore/PersistentStore.h"
#include "store/ClipModel.h"

namespace kovi::detail {

void ImagePromptModel::setDetail(ClipDetailModel* detail)
{
    if (m_detail == detail)
        return;
    // Otherwise the detail left behind would go on emitting promptChanged through this model.
    if (m_detail)
        disconnect(m_detail, nullptr, this, nullptr);
    m_detail = detail;
    if (m_detail)
        connect(m_detail, &ClipDetailModel::clipChanged, this, &ImagePromptModel::promptChanged);
    emit detailChanged();
    emit promptChanged();
}

QString ImagePromptModel::prompt() const
{
    const store::Clip* clip = m_detail ? m_detail->clip() : nullptr;
    return clip ? clip->imagePrompt().value_or(QString()).trimmed() : QString();
}

void ImagePromptModel::start()
{
    if (prompt().isEmpty())
        generate();
}

void ImagePromptModel::setGenerating(bool on)
{
    if (m_generating == on)
        return;
    m_generating = on;
    emit generatingChanged();
}

void ImagePromptModel::generate()
{
    // One request at a time: a second one during generation is dropped.
    if (!m_detail || m_generating)
        return;
    PromptGenerator* generator = m_detail->services() ? m_detail->services()->parts().prompts : nullptr;
    const auto id = m_detail->objectID();
    const bool missing = !generator || !generator->isAvailable();
    if (missing != m_modelMissing) {
        m_modelMissing = missing;
        // modelMissing has no signal of its own and notifies through this one, though the
        // generating flag is unchanged here.
        emit generatingChanged();
    }
    if (missing || !id) {
        emit m_detail->toast(QStringLiteral("No AI model available for prompts"), QStringLiteral("checkmark.circle"));
        return;
    }
    setGenerating(true);
    // The answer may come after this model is gone, or when the detail shows another clip. The
    // guard covers the first; the captured URI makes the text go to the clip it was asked for.
    QPointer<ImagePromptModel> self(this);
    const QString uri = m_detail->uri();
    generator->generate(*id, [self, uri](std::optional<QString> text) {
        if (!self)
            return;
        self->setGenerating(false);
        self->store(uri, text);
    });
}

void ImagePromptModel::store(const QString& uri, const std::optional<QString>& text)
{
    // No text leaves the stored prompt as it was.
    if (!text || !m_detail || !m_detail->services())
        return;
    // The clip is looked up again: it may have been deleted while the model ran.
    os::PersistentStore* persistent = m_detail->services()->parts().store;
    const auto id = persistent->objectIDForURI(uri);
    auto* clip = id ? dynamic_cast<store::Clip*>(persistent->mainContext().existingObject(*id)) : nullptr;
    if (!clip || clip->isDeleted())
        return;
    clip->setImagePrompt(*text);
    if (!saveOrRollback(persistent->mainContext()))
        emit m_detail->toast(QStringLiteral("Couldn't save prompt"), QStringLiteral("checkmark.circle"));
    // Sent after a failed save too, so that the view reads the clip again.
    emit promptChanged();
}

bool ImagePromptModel::copyPrompt()
{
    const QString text = prompt();
    if (text.isEmpty() || !m_detail)
        return false;
    m_detail->copyText(text);
    emit m_detail->toast(QStringLiteral("Prompt copied"), QStringLiteral("checkmark.circle"));
    return true;
}

} // namespace kovi::detail
