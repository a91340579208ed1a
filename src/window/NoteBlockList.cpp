#include "NoteBlockList.h"

#include "store/NoteBlock.h"

#include <QVariantMap>

namespace kovi::window {

QVariantList noteBlockList(const QString& text)
{
    QVariantList out;
    if (text.trimmed().isEmpty() || !store::NoteBlock::containsListSyntax(text))
        return out;
    for (const store::NoteBlock& b : store::NoteBlock::blocks(text)) {
        const char* kind = b.kind() == store::NoteBlock::Kind::Task     ? "task"
                           : b.kind() == store::NoteBlock::Kind::Bullet ? "bullet"
                                                                        : "paragraph";
        out << QVariantMap{{"kind", QString::fromLatin1(kind)}, {"text", b.text()}, {"done", b.done()}};
    }
    return out;
}

} // namespace kovi::window
