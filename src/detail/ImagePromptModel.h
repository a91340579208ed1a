#pragma once
// The Image Prompt sheet of one clip: the stored prompt (trimmed for display
// and copy), generating one with the on-device model when there is none or
// on Regenerate, storing it on the clip and copying it.
#include "ClipDetailModel.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace kovi::detail {

class ImagePromptModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kovi::detail::ClipDetailModel* detail READ detail WRITE setDetail NOTIFY detailChanged)
    Q_PROPERTY(bool generating READ generating NOTIFY generatingChanged)
    // The last request found no AI model to write prompts with.
    Q_PROPERTY(bool modelMissing READ modelMissing NOTIFY generatingChanged)
    Q_PROPERTY(QString prompt READ prompt NOTIFY promptChanged)
public:
    using QObject::QObject;

    ClipDetailModel* detail() const { return m_detail; }
    void setDetail(ClipDetailModel* detail);
    bool generating() const { return m_generating; }
    // The stored prompt, trimmed; empty when there is none.
    QString prompt() const;

    // When the sheet shows: generates only when no prompt is stored.
    Q_INVOKABLE void start();
    Q_INVOKABLE void generate();
    // Copies the prompt; true when there was one.
    Q_INVOKABLE bool copyPrompt();

    bool modelMissing() const { return m_modelMissing; }

signals:
    void detailChanged();
    void generatingChanged();
    void promptChanged();

private:
    void setGenerating(bool on);
    void store(const QString& uri, const std::optional<QString>& text);

    QPointer<ClipDetailModel> m_detail;
    bool m_generating = false;
    bool m_modelMissing = false;
};

} // namespace kovi::detail
