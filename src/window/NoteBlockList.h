#pragma once
// A note's text as the rows its paper draws: one map per line ({kind: "task",
// "bullet" or "paragraph", text, done}) when any line is a bullet or a task;
// empty when the text is drawn as one block (no list lines, or blank).
#include <QString>
#include <QVariantList>

namespace kovi::window {

QVariantList noteBlockList(const QString& text);

} // namespace kovi::window
