/*
 * Checks how lines of a note are read as paragraphs, bullets and tasks, and how edits to the list
 * write back into the text. Parsing one line is the base: splitting a whole text, reducing it to
 * plain text and comparing its structure are checked as results built from such blocks. Toggling a
 * box and continuing a list return new text and must leave the other lines as they were, down to
 * indentation and carriage returns. The cases share no state, and a custom printer makes failed
 * comparisons readable.
 */
#include "store/NoteBlock.h"

#include <gtest/gtest.h>

using kovi::store::NoteBlock;

namespace kovi::store {
// GoogleTest finds this printer through the argument's namespace, so it has to stand in the
// namespace of NoteBlock.
void PrintTo(const NoteBlock& b, std::ostream* os)
{
    // Indexed by the numeric value of the kind, so the names must keep the enum's order.
    static const char* kinds[] = {"paragraph", "bullet", "task"};
    *os << kinds[int(b.kind())] << "(\"" << b.text().toStdString() << "\"" << (b.done() ? ", done" : "") << ")";
}
} // namespace kovi::store

TEST(NoteBlockParse, ReadsMarkersInTableOrder)
{
    // A box is tried before a bullet, so "- [x] buy milk" is a task, while the unclosed "- [x"
    // falls back to a bullet with the text "[x". A dash needs a space or the line's end after it:
    // "-word" is a paragraph. A box needs no space after it.
    const struct {
        const char* line;
        NoteBlock block;
    } cases[] = {
        {"  - [x] buy milk", NoteBlock::task("buy milk", true)},
        {"  - [x]buy milk", NoteBlock::task("buy milk", true)},
        {"- [ ] open", NoteBlock::task("open", false)},
        {"* [X] shout", NoteBlock::task("shout", true)},
        {"\t- [] empty box", NoteBlock::task("empty box", false)},
        {"[X] bare box", NoteBlock::task("bare box", true)},
        {"[]", NoteBlock::task("", false)},
        {"- [x", NoteBlock::bullet("[x")},
        {"- item", NoteBlock::bullet("item")},
        {"* item", NoteBlock::bullet("item")},
        {"-", NoteBlock::bullet("")},
        {"  *", NoteBlock::bullet("")},
        {"-word", NoteBlock::paragraph("-word")},
        {"- ", NoteBlock::bullet("")},
        {" \t text", NoteBlock::paragraph("text")},
        {"text\r", NoteBlock::paragraph("text")},
        {"- [x] done\r", NoteBlock::task("done", true)},
        {"", NoteBlock::paragraph("")},
        {"x] not a box", NoteBlock::paragraph("x] not a box")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NoteBlock::parseLine(c.line), c.block) << c.line;
}

TEST(NoteBlockParse, BlocksAreComparedByCaseAndPayload)
{
    EXPECT_NE(NoteBlock::task("a", true), NoteBlock::task("a", false));
    EXPECT_NE(NoteBlock::bullet("a"), NoteBlock::paragraph("a"));
    EXPECT_EQ(NoteBlock::bullet("a"), NoteBlock::bullet("a"));
}

TEST(NoteBlockText, BlocksAndPlainTextDropIndentMarkersAndCarriageReturns)
{
    const QString text = "Groceries\r\n  - [x] milk\r\n* bread\r\n";
    // The break at the end of the text opens a fourth, empty line, which counts as a paragraph.
    // That is why the plain text also ends in a newline.
    EXPECT_EQ(NoteBlock::blocks(text), (QList<NoteBlock>{NoteBlock::paragraph("Groceries"),
                                                         NoteBlock::task("milk", true), NoteBlock::bullet("bread"),
                                                         NoteBlock::paragraph("")}));
    EXPECT_EQ(NoteBlock::plainText(text), "Groceries\nmilk\nbread\n");
    EXPECT_EQ(NoteBlock::blocks(""), QList<NoteBlock>{NoteBlock::paragraph("")});
}

TEST(NoteBlockText, StructureIgnoresTicks)
{
    const QString ticked = "- [x] one\n- [ ] two";
    const QString open = "- [ ] one\n- [ ] two";
    // Ticks are cleared before comparing, so ticking a box leaves the structure equal while
    // changing a task's words does not.
    EXPECT_EQ(NoteBlock::structure(ticked), NoteBlock::structure(open));
    EXPECT_EQ(NoteBlock::structure(ticked),
              (QList<NoteBlock>{NoteBlock::task("one", false), NoteBlock::task("two", false)}));
    EXPECT_NE(NoteBlock::structure(ticked), NoteBlock::structure(QString("- [x] one\n- [ ] three")));
    EXPECT_TRUE(NoteBlock::structure(std::nullopt).isEmpty());
    // A null string has no blocks here, whereas blocks("") gives one empty paragraph.
    EXPECT_TRUE(NoteBlock::structure(QString()).isEmpty());
}

TEST(NoteBlockText, ContainsListSyntax)
{
    EXPECT_TRUE(NoteBlock::containsListSyntax("intro\n- item"));
    EXPECT_TRUE(NoteBlock::containsListSyntax("intro\n[ ] task"));
    EXPECT_FALSE(NoteBlock::containsListSyntax("intro\n-dash\nplain"));
    EXPECT_FALSE(NoteBlock::containsListSyntax(""));
}

TEST(NoteBlockToggle, RewritesOnlyTheBoxOfATaskLine)
{
    const QString text = "- [ ] first\n    [X] second\r\n* bullet\nplain";
    EXPECT_EQ(NoteBlock::toggleTask(1, text), "- [ ] first\n    [ ] second\r\n* bullet\nplain");
    EXPECT_EQ(NoteBlock::toggleTask(0, text), "- [x] first\n    [X] second\r\n* bullet\nplain");
    EXPECT_EQ(NoteBlock::toggleTask(0, "- []tight"), "- [x]tight");
    // A bullet, a plain line, a line past the end and a negative one each return the text
    // unchanged.
    for (const qsizetype line : {qsizetype(2), qsizetype(3), qsizetype(4), qsizetype(-1)})
        EXPECT_EQ(NoteBlock::toggleTask(line, text), text) << line;
    // Toggling twice gives back the canonical form of the box.
    EXPECT_EQ(NoteBlock::toggleTask(0, NoteBlock::toggleTask(0, "* [X] x")), "* [x] x");
}

TEST(NoteBlockContinue, ReturnAtTheEndOfAListLine)
{
    // No result means the edit is left alone, which differs from an empty string: "- " becomes ""
    // because its list has ended. A new item repeats the marker without its indent, with the box
    // open and in the spaced form "[ ] ", and a line ending in \r gets \r\n.
    const struct {
        const char* previous;
        std::optional<QString> result;
    } cases[] = {
        {"- [x] done", QString("- [x] done\n- [ ] ")},
        {"- [x]done", QString("- [x]done\n- [ ] ")},
        {"[] task", QString("[] task\n[ ] ")},
        {"intro\n    * item", QString("intro\n    * item\n* ")},
        {"- item\r", QString("- item\r\n- ")},
        {"plain line", std::nullopt},
        {"", std::nullopt},
        // An empty item ends the list: its marker goes, no line is added.
        {"intro\n- ", QString("intro\n")},
        {"intro\n-", QString("intro\n")},
        {"intro\n  - [ ] \t", QString("intro\n")},
        {"- ", QString("")},
    };
    for (const auto& c : cases) {
        const QString previous = c.previous;
        // The text after the edit comes first and the text before it second; here they differ by
        // one typed Return.
        EXPECT_EQ(NoteBlock::continueList(previous + "\n", previous), c.result) << c.previous;
    }
}

TEST(NoteBlockContinue, OnlyASingleReturnTypedAtTheEndCounts)
{
    EXPECT_EQ(NoteBlock::continueList("- a\n- b\n", "- a"), std::nullopt);    // paste of more than "\n"
    EXPECT_EQ(NoteBlock::continueList("- a\n- b", "- a- b"), std::nullopt);  // Return typed mid-text
    EXPECT_EQ(NoteBlock::continueList("- a\nx", "- a\n"), std::nullopt);     // not a Return
    EXPECT_EQ(NoteBlock::continueList("- b\n", "- a"), std::nullopt);        // previous is not a prefix
    EXPECT_EQ(NoteBlock::continueList("- a", "- a"), std::nullopt);
}
