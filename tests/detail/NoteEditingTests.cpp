/*
 * Checks how edits to a clip's note and title reach the store: which drafts are written, when a
 * note is analysed again, and what remains after a save fails. The first test calls the commit
 * rule directly on plain strings. The others drive the detail model with a clip that is saved
 * before it is shown, then read the clip back along with the recorded toasts and the analysis
 * count. A commit is judged against the text loaded when editing began, so beginNoteEditing comes
 * before commitNote.
 */
#include "DetailFixture.h"

#include "detail/DetailEdits.h"

namespace kovi::detail::test {

TEST(NoteCommitRule, WritesOnlyEditedDrafts)
{
    using Value = std::optional<std::optional<QString>>;
    // Value has two levels: an empty outer optional means nothing is written, while a filled outer
    // one holding an empty inner one means the note is removed.
    struct Case { const char* name; QString draft; QString loaded; std::optional<QString> stored; Value written; };
    // The draft is trimmed and compared with the loaded text, not the stored one. " a " trims to
    // "a", equals the loaded "a" and writes nothing, whereas "mine" differs from "old" and is
    // written even over "theirs".
    const Case cases[] = {
        {"unchanged draft", "a", "a", QString("a"), std::nullopt},
        {"stale draft over a note changed elsewhere", "old", "old", QString("new"), std::nullopt},
        {"stale draft, note removed elsewhere", "old", "old", std::nullopt, std::nullopt},
        {"edited", "b", "a", QString("a"), std::optional<QString>(QString("b"))},
        {"edited, trimmed", "  b \n", "a", QString("a"), std::optional<QString>(QString("b"))},
        {"only spaces added", " a ", "a", QString("a"), std::nullopt},
        {"emptied", " \n ", "a", QString("a"), std::optional<QString>()},
        {"edited over a note changed elsewhere", "mine", "old", QString("theirs"),
         std::optional<QString>(QString("mine"))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(noteCommitValue(c.draft, c.loaded, c.stored), c.written) << c.name;
}

class NoteEditing : public DetailTest {};

TEST_F(NoteEditing, CommitSavesTrimmedTextAndAnalysesOnlyStructureChanges)
{
    auto* note = newClip("List");
    note->setKind(store::ClipKind::Note);
    note->setNote(QString("- [ ] milk\n- [ ] eggs"));
    save();
    show(note);

    model->beginNoteEditing();
    model->commitNote("- [x] milk\n- [ ] eggs\n"); // a tick and a trailing newline
    EXPECT_EQ(note->note(), QString("- [x] milk\n- [ ] eggs"));
    EXPECT_EQ(noteAnalyses, 0);

    // The extra "bread" line changes the list itself, so this commit raises the analysis count
    // from 0 to 1. The tick before it did not.
    model->commitNote("- [x] milk\n- [ ] eggs\n- [ ] bread");
    EXPECT_EQ(noteAnalyses, 1);

    // Task indexes start at 0, so 1 ticks "eggs". The toggle saves the note by itself, and the
    // count stays at 1.
    model->toggleTask(1);
    EXPECT_EQ(note->note(), QString("- [x] milk\n- [x] eggs\n- [ ] bread"));
    EXPECT_EQ(noteAnalyses, 1);
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(NoteEditing, AStaleDraftNeverOverwritesANoteChangedElsewhere)
{
    auto* image = newClip("Photo", QString("p.png"));
    image->setNote(QString("first"));
    save();
    show(image);
    const QString draft = model->beginNoteEditing();
    image->setNote(QString("from the server")); // another writer meanwhile
    save();
    model->commitNote(draft); // closing the overlay commits the untouched draft
    EXPECT_EQ(image->note(), QString("from the server"));
}

TEST_F(NoteEditing, FailedSaveRollsBackAndSaysSo)
{
    auto* image = newClip("Photo", QString("p.png"));
    image->setNote(QString("kept"));
    save();
    show(image);
    model->beginNoteEditing();
    // Blocking writes after editing began makes the commit itself the save that fails.
    failWritesTo("Clip");
    model->commitNote("lost");
    EXPECT_EQ(toasts, QStringList{"Couldn't save note"});
    EXPECT_EQ(image->note(), QString("kept"));
    EXPECT_FALSE(ctx().hasChanges()); // the next unrelated save does not carry it
    allowWritesTo("Clip");
    EXPECT_EQ(noteAnalyses, 0);
}

TEST_F(NoteEditing, ListContinuation)
{
    struct Case { QString text; QString previous; QString result; };
    // The text is what the field holds after Return and the previous text is what it held before.
    // For "- a\n" after "- a", the marker "- " is appended.
    const Case cases[] = {
        {"- a\n", "- a", "- a\n- "},
        {"- a\n- \n", "- a\n- ", "- a\n"},            // a second Return ends the list
        {"- [x] done\n", "- [x] done", "- [x] done\n- [ ] "}, // tasks restart unchecked
        {"plain\n", "plain", "plain\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(model->continueList(c.text, c.previous), c.result) << c.text.toStdString();
}

TEST_F(NoteEditing, TitleCommitKeepsTheOldTitleForBlankText)
{
    auto* clip = newClip("Old", QString("o.png"));
    save();
    show(clip);
    // Three spaces trim to nothing, so the title stays "Old" instead of becoming empty.
    model->commitTitle("   ");
    EXPECT_EQ(clip->title(), QString("Old"));
    model->commitTitle("  old ");
    EXPECT_EQ(clip->title(), QString("old")); // letter case counts
}

} // namespace kovi::detail::test
