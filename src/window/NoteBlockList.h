#pragma once
// A note's text as the rows its paper draws: one map per line ({kind: "task",
// "bullet" or "paragraph", text, done}) when any line is a bullet or a task;
// empty when the text is drawn as one block (no list lines, or blank).
// The text of a row, like the one block, is drawn through noteMarkup.
#include <QString>
#include <QVariantList>

namespace kovi::window {

QVariantList noteBlockList(const QString& text);

// A note's text (or one row of it) as styled text, with its inline markdown
// drawn: **bold** and __bold__, *italic* and _italic_, ~~struck~~. Every other
// character shows as typed: markup characters are escaped, line breaks and
// runs of spaces are kept.
QString noteMarkup(const QString& text);

} // namespace kovi::window
