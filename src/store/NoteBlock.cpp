/*
 * Reads note text line by line through one splitter, which cuts a line into indent, marker and
 * rest. Parsing keeps only the rest and the kind the marker implies, while ticking and list
 * continuation work on the marker itself and put the line back together. The text stays the only
 * source: no function keeps state between calls, and edits come back as a new string. A carriage
 * return before the line break is dropped from block texts but kept when a task is toggled.
 */
#include "NoteBlock.h"

#include <QStringList>

#include <algorithm>

namespace kovi::store {

namespace {

// Tried in this order; the first that begins the line is its marker.
const QStringList& markers()
{
    // Longer markers must come before their own beginnings. With "- " first, "- [x] milk" would be
    // read as a bullet with the text "[x] milk", and with "- [x]" before "- [x] " the text would
    // start with a space.
    static const QStringList table{
        QStringLiteral("- [ ] "), QStringLiteral("- [x] "), QStringLiteral("- [X] "), QStringLiteral("* [ ] "),
        QStringLiteral("* [x] "), QStringLiteral("* [X] "), QStringLiteral("- [] "),  QStringLiteral("* [] "),
        QStringLiteral("- [ ]"),  QStringLiteral("- [x]"),  QStringLiteral("- [X]"),  QStringLiteral("* [ ]"),
        QStringLiteral("* [x]"),  QStringLiteral("* [X]"),  QStringLiteral("- []"),   QStringLiteral("* []"),
        QStringLiteral("[ ] "),   QStringLiteral("[x] "),   QStringLiteral("[X] "),   QStringLiteral("[] "),
        QStringLiteral("[ ]"),    QStringLiteral("[x]"),    QStringLiteral("[X]"),    QStringLiteral("[]"),
        QStringLiteral("- "),     QStringLiteral("* "),
    };
    return table;
}

bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

QString withoutFinalCR(const QString& s) { return s.endsWith(QLatin1Char('\r')) ? s.chopped(1) : s; }

bool isTickedMarker(const QString& marker)
{
    return marker.contains(QLatin1Char('x')) || marker.contains(QLatin1Char('X'));
}

} // namespace

// The three parts joined give back the line exactly, final carriage return included. toggleTask
// relies on this to change nothing but the box.
NoteBlock::Parts NoteBlock::splitLine(const QString& line)
{
    qsizetype i = 0;
    while (i < line.size() && isBlank(line.at(i)))
        ++i;
    const QStringView after = QStringView(line).mid(i);
    const QString marker = listMarker(after);
    return Parts{line.left(i), marker, after.mid(marker.size()).toString()};
}

QString NoteBlock::listMarker(QStringView afterIndent)
{
    for (const QString& m : markers())
        if (afterIndent.startsWith(m))
            return m;
    // A lone dash or star counts as a bullet only when it is the whole remainder, so "-5" stays a
    // paragraph.
    if (afterIndent == QLatin1String("-") || afterIndent == QLatin1String("*"))
        return afterIndent.toString();
    return QString();
}

// Replaces what stands between the brackets: "- [ ] " becomes "- [x] " and back. An empty box "[]"
// counts as open and becomes "[x]". A marker without a box comes back unchanged.
QString NoteBlock::toggledMarker(const QString& marker)
{
    const qsizetype open = marker.indexOf(QLatin1Char('['));
    const qsizetype close = marker.indexOf(QLatin1Char(']'));
    if (open < 0 || close < 0 || close < open + 1)
        return marker;
    const QString inside = marker.mid(open + 1, close - open - 1);
    const QString replacement = isTickedMarker(inside) ? QStringLiteral(" ") : QStringLiteral("x");
    return marker.left(open + 1) + replacement + marker.mid(close);
}

NoteBlock::Continuation NoteBlock::continuation(const QString& line)
{
    const Parts parts = splitLine(line);
    if (parts.marker.isEmpty())
        return {};
    const QString rest = withoutFinalCR(parts.rest);
    // Also true for an empty rest, so a marker followed by nothing or just by spaces and tabs is
    // an empty item.
    if (std::all_of(rest.cbegin(), rest.cend(), isBlank))
        return Continuation{Continuation::EmptyItem, QString()};

    QString next = parts.marker;
    if (next.contains(QLatin1Char('['))) {
        // Whatever the box held, the new item starts open.
        const qsizetype open = next.indexOf(QLatin1Char('['));
        const qsizetype close = next.indexOf(QLatin1Char(']'));
        // The box is first written as ticked and then toggled, which gives "[ ]" for every
        // spelling: "* []" becomes "* [x]", then "* [ ]", and gets its final space below.
        next = toggledMarker(next.left(open) + QStringLiteral("[x]") + next.mid(close + 1));
    }
    if (!next.endsWith(QLatin1Char(' ')))
        next += QLatin1Char(' ');
    return Continuation{Continuation::Marker, next};
}

NoteBlock NoteBlock::parseLine(const QString& line)
{
    const Parts parts = splitLine(line);
    const QString rest = withoutFinalCR(parts.rest);
    if (parts.marker.isEmpty())
        return paragraph(rest);
    if (parts.marker.contains(QLatin1Char('[')))
        return task(rest, isTickedMarker(parts.marker));
    return bullet(rest);
}

// Splitting keeps empty lines, so the block at index i is line i of the text, the same number
// toggleTask takes.
QList<NoteBlock> NoteBlock::blocks(const QString& text)
{
    QList<NoteBlock> out;
    const QStringList lines = text.split(QLatin1Char('\n'));
    out.reserve(lines.size());
    for (const QString& line : lines)
        out.append(parseLine(line));
    return out;
}

QString NoteBlock::plainText(const QString& text)
{
    QStringList lines;
    for (const NoteBlock& b : blocks(text))
        lines.append(b.text());
    return lines.join(QLatin1Char('\n'));
}

QList<NoteBlock> NoteBlock::structure(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return {};
    QList<NoteBlock> out = blocks(*text);
    // Clearing the flag lets two results be compared with == without a tick showing up as a
    // difference.
    for (NoteBlock& b : out)
        b.m_done = false;
    return out;
}

bool NoteBlock::containsListSyntax(const QString& text)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    return std::any_of(lines.cbegin(), lines.cend(),
                       [](const QString& line) { return parseLine(line).kind() != Kind::Paragraph; });
}

QString NoteBlock::toggleTask(qsizetype line, const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    if (line < 0 || line >= lines.size())
        return text;
    if (parseLine(lines.at(line)).kind() != Kind::Task)
        return text;
    const Parts parts = splitLine(lines.at(line));
    lines[line] = parts.indent + toggledMarker(parts.marker) + parts.rest;
    return lines.join(QLatin1Char('\n'));
}

// For "- milk" followed by Return, the text is "- milk\n" and the result "- milk\n- ". The caller
// gets the whole new text, not just the addition.
std::optional<QString> NoteBlock::continueList(const QString& text, const QString& previous)
{
    // The text must be the previous one plus a single final line break. Pasted text, deletions and
    // a Return in the middle of the note fail one of the three tests.
    if (text.size() != previous.size() + 1 || !text.endsWith(QLatin1Char('\n')) || !text.startsWith(previous))
        return std::nullopt;
    QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() < 2)
        return std::nullopt;
    // The text ends with a line break, so the last piece of the split is empty and the line just
    // finished is the one before it.
    const Continuation next = continuation(lines.at(lines.size() - 2));
    switch (next.outcome) {
    case Continuation::NotList:
        return std::nullopt;
    case Continuation::Marker:
        return text + next.marker;
    case Continuation::EmptyItem:
        // An empty item ends the list: its bare marker goes and no line is added.
        lines.removeLast();
        // "- a\n- \n" splits into "- a", "- " and an empty piece; dropping the last and clearing
        // the marker leaves "- a\n", with the cursor's line now plain.
        lines.last().clear();
        return lines.join(QLatin1Char('\n'));
    }
    return std::nullopt;
}

} // namespace kovi::store
