#pragma once
// One line of a note, read as a paragraph, a bullet or a task. A note stays
// plain text; these operations read it block by block, tick tasks by
// rewriting their line, and continue a list when Return ends a list line.
// Lines are separated by "\n" only.
#include <QList>
#include <QString>
#include <optional>

namespace kovi::store {

class NoteBlock {
public:
    enum class Kind { Paragraph, Bullet, Task };

    static NoteBlock paragraph(QString text) { return NoteBlock(Kind::Paragraph, std::move(text), false); }
    static NoteBlock bullet(QString text) { return NoteBlock(Kind::Bullet, std::move(text), false); }
    static NoteBlock task(QString text, bool done) { return NoteBlock(Kind::Task, std::move(text), done); }

    Kind kind() const { return m_kind; }
    const QString& text() const { return m_text; }
    bool done() const { return m_done; } // always false for paragraphs and bullets

    // Same kind, equal text and, for tasks, equal done.
    bool operator==(const NoteBlock& other) const = default;

    static NoteBlock parseLine(const QString& line);
    // One block per line; an empty text gives one empty paragraph.
    static QList<NoteBlock> blocks(const QString& text);
    // Every line's block text (no indent, marker or final "\r"), joined with "\n".
    static QString plainText(const QString& text);
    // The blocks with every task open, so ticking is not a change of content;
    // empty for an absent or empty text.
    static QList<NoteBlock> structure(const std::optional<QString>& text);
    static bool containsListSyntax(const QString& text);
    // The text with the task on line `line` (0-based) ticked or unticked;
    // unchanged when that line is not a task or does not exist.
    static QString toggleTask(qsizetype line, const QString& text);
    // Called after every edit: when the edit was one "\n" typed at the very
    // end of a list line, the text with the list continued (or ended, when
    // the item was empty); otherwise nothing.
    static std::optional<QString> continueList(const QString& text, const QString& previous);

private:
    NoteBlock(Kind kind, QString text, bool done) : m_kind(kind), m_text(std::move(text)), m_done(done) {}

    struct Parts {
        QString indent; // leading spaces and tabs
        QString marker; // possibly empty
        QString rest;
    };
    struct Continuation {
        enum Outcome { NotList, EmptyItem, Marker } outcome = NotList;
        QString marker; // for Marker
    };

    static Parts splitLine(const QString& line);
    static QString listMarker(QStringView afterIndent);
    static QString toggledMarker(const QString& marker);
    static Continuation continuation(const QString& line);

    Kind m_kind = Kind::Paragraph;
    QString m_text;
    bool m_done = false;
};

} // namespace kovi::store
