#include "NoteBlockList.h"

#include "store/NoteBlock.h"

#include <QRegularExpression>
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

QString noteMarkup(const QString& text)
{
    QString out = text.toHtmlEscaped();
    // Within one line, not across: a stray marker on one line leaves the next alone.
    static const QRegularExpression bold(QStringLiteral(R"((\*\*|__)(?=[^\s*_])([^\n]*?\S)\1)"));
    static const QRegularExpression struck(QStringLiteral(R"(~~(?=\S)([^\n]*?\S)~~)"));
    static const QRegularExpression starItalic(QStringLiteral(R"(\*(?=[^\s*])([^\n*]*?[^\s*])\*)"));
    // An underscore inside a word (snake_case) is not emphasis.
    static const QRegularExpression lineItalic(QStringLiteral(R"((?<!\w)_(?=[^\s_])([^\n_]*?[^\s_])_(?!\w))"),
                                                QRegularExpression::UseUnicodePropertiesOption);
    out.replace(bold, QStringLiteral("<b>\\2</b>"));
    out.replace(struck, QStringLiteral("<s>\\1</s>"));
    out.replace(starItalic, QStringLiteral("<i>\\1</i>"));
    out.replace(lineItalic, QStringLiteral("<i>\\1</i>"));
    // Styled text folds white space as HTML does: keep the spaces at a
    // line's start and in runs, and the line breaks.
    QString kept;
    kept.reserve(out.size() + out.size() / 4);
    bool afterSpace = true; // or at a line's start
    for (const QChar c : out) {
        if (c == QLatin1Char(' ')) {
            kept += afterSpace ? QStringLiteral("&nbsp;") : QStringLiteral(" ");
            afterSpace = true;
        } else if (c == QLatin1Char('\n')) {
            kept += QStringLiteral("<br>");
            afterSpace = true;
        } else {
            kept += c;
            afterSpace = false;
        }
    }
    return kept;
}

} // namespace kovi::window
