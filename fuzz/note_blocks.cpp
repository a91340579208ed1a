// Note text as the note blocks read it: from the capture server, AI clients,
// the command line and synced peers. Lines, tasks ticked and list
// continuation after a typed Return.
#include "FuzzSupport.h"
#include "store/NoteBlock.h"

using namespace kovi::store;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    kovi::fuzz::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kovi::fuzz::Input input(data, size);
    const quint8 line = input.byte();
    const QString text = input.text();
    const QList<NoteBlock> blocks = NoteBlock::blocks(text);
    KOVI_FUZZ_CHECK(blocks.size() == text.count(u'\n') + 1);
    (void)NoteBlock::plainText(text);
    (void)NoteBlock::structure(text);
    (void)NoteBlock::containsListSyntax(text);
    // Ticking a task flips it alone, and twice gives the same blocks back (an
    // empty box "[]" comes back as "[ ]"); any other line is left alone.
    const QString ticked = NoteBlock::toggleTask(line, text);
    if (line < blocks.size() && blocks[line].kind() == NoteBlock::Kind::Task) {
        QList<NoteBlock> expected = blocks;
        expected[line] = NoteBlock::task(blocks[line].text(), !blocks[line].done());
        KOVI_FUZZ_CHECK(NoteBlock::blocks(ticked) == expected);
        KOVI_FUZZ_CHECK(NoteBlock::blocks(NoteBlock::toggleTask(line, ticked)) == blocks);
    } else {
        KOVI_FUZZ_CHECK(ticked == text);
    }
    // Return typed at the end of the text, and at the fuzzed position.
    (void)NoteBlock::continueList(text + u'\n', text);
    const qsizetype at = text.isEmpty() ? 0 : qsizetype(line) % (text.size() + 1);
    (void)NoteBlock::continueList(text.left(at) + u'\n' + text.mid(at), text);
    return 0;
}
