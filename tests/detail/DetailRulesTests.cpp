/*
 * Checks the rules behind the detail, first as functions on plain values and then on clips in the
 * fixture's store. The plain tests cover stepping, keys, colours, file names and status texts, and
 * need no fixture. The clip tests make clips, set their fields and save them before they ask a
 * rule about them; one also shows each clip in the fixture's model and reads the answer there.
 * Rows of a table do not depend on each other, and a failure prints the row's input.
 */
#include "DetailFixture.h"

#include "detail/DetailRules.h"

namespace kovi::detail::test {

TEST(DetailRules, StepsStopAtBothEndsAndOutsideTheSequence)
{
    const QStringList ids{"a", "b", "c"};
    // The target is an index into ids, not an id: from "a" an offset of 1 gives 1, which is "b".
    // No value means there is nowhere to step, either past an end or because the current clip is
    // not in the list.
    struct Case { QString current; int offset; std::optional<qsizetype> target; };
    const Case cases[] = {
        {"a", -1, std::nullopt}, {"a", 1, 1}, {"b", -1, 0}, {"c", 1, std::nullopt}, {"c", -1, 1},
        {"x", 1, std::nullopt}, // opened from Same Look, outside the sequence
    };
    for (const Case& c : cases)
        EXPECT_EQ(stepTarget(ids, c.current, c.offset), c.target) << c.current.toStdString() << c.offset;
}

TEST(DetailRules, KeysByModifiers)
{
    // A blocked key is passed on whatever it is: Esc gives Close when blocked is false and PassOn
    // when it is true.
    struct Case { int key; Qt::KeyboardModifiers mods; bool blocked; KeyAction action; };
    const Case cases[] = {
        {Qt::Key_Escape, Qt::NoModifier, false, KeyAction::Close},
        {Qt::Key_Left, Qt::NoModifier, false, KeyAction::Previous},
        {Qt::Key_Right, Qt::KeypadModifier, false, KeyAction::Next}, // keypad flag does not count
        {Qt::Key_Right, Qt::ShiftModifier, false, KeyAction::PassOn},
        {Qt::Key_Left, Qt::AltModifier, false, KeyAction::PassOn},
        {Qt::Key_Left, Qt::MetaModifier, false, KeyAction::PassOn},
        {Qt::Key_Left, Qt::ControlModifier, false, KeyAction::PassOn},
        {Qt::Key_C, Qt::ControlModifier, false, KeyAction::Copy},
        {Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, false, KeyAction::PassOn},
        {Qt::Key_C, Qt::NoModifier, false, KeyAction::PassOn},
        {Qt::Key_Escape, Qt::NoModifier, true, KeyAction::PassOn}, // a sheet or a text field has it
        {Qt::Key_C, Qt::ControlModifier, true, KeyAction::PassOn},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keyAction(c.key, c.mods, c.blocked), c.action) << c.key << " " << int(c.mods);
}

TEST(DetailRules, SwatchColoursAndSaveNames)
{
    // Space around the text is dropped and the # is optional; FF, 80 and 00 become 255, 128 and 0.
    EXPECT_EQ(swatchColor(" #FF8000 \n"), QColor(255, 128, 0));
    EXPECT_EQ(swatchColor("00ff00"), QColor(0, 255, 0));
    // Text that is not six hex digits gives a fully transparent colour, so callers can test alpha
    // for 0. The three-digit short form is refused too.
    EXPECT_EQ(swatchColor("#FFF").alpha(), 0);
    EXPECT_EQ(swatchColor("#GG0000").alpha(), 0);

    // The name is the trimmed title plus the stored file's extension. A missing or blank title
    // gives way to the kind word, and a file name without a dot adds no extension.
    EXPECT_EQ(suggestedSaveName(QString("  Sunset "), "image", "abc.jpg"), "Sunset.jpg");
    EXPECT_EQ(suggestedSaveName(std::nullopt, "video", "abc.mp4"), "video.mp4");
    EXPECT_EQ(suggestedSaveName(QString("   "), "document", "abc"), "document");
}

TEST(DetailRules, SameLookEmptyStates)
{
    // With no items waiting the hold makes no difference: Manual still gives the plain text for
    // nothing similar.
    EXPECT_EQ(sameLookEmptyState(0, AnalysisHold::Manual).title, "Nothing similar yet");
    // The count picks the wording, "1 item is" against "3 saved items are", and the hold picks the
    // button: none without a hold, Resume for Manual, Tag now for Battery.
    const EmptyState one = sameLookEmptyState(1, AnalysisHold::None);
    EXPECT_EQ(one.title, "Still analyzing");
    EXPECT_TRUE(one.description.startsWith("1 item is being analyzed"));
    EXPECT_TRUE(one.action.isEmpty());
    const EmptyState held = sameLookEmptyState(3, AnalysisHold::Manual);
    EXPECT_EQ(held.title, "Nothing to compare yet");
    EXPECT_TRUE(held.description.startsWith("3 saved items are waiting"));
    EXPECT_EQ(held.action, "Resume");
    EXPECT_EQ(sameLookEmptyState(2, AnalysisHold::Battery).action, "Tag now");
    EXPECT_EQ(analysisStatusText(std::nullopt), QString::fromUtf8("Getting ready\u2026"));
    EXPECT_EQ(analysisStatusText(analysis::IngestProgress::Phase::tagging), "Tagging your media");
}

// GoogleTest does not let TEST and TEST_F share a suite name, so the tests that need the store get
// a name of their own.
class DetailClipRules : public DetailTest {};

TEST_F(DetailClipRules, ZoomableAndMediaBranchByKindAndDocument)
{
    fileInRoot("doc.pdf");
    fileInRoot("anim.GIF");
    auto* pdf = newClip("P", QString("p.png"));
    pdf->setDocumentFileName(QString("doc.pdf"));
    // The same name as the PDF made above but in capitals; this clip is expected to count as a
    // zoomable picture, not as a PDF.
    auto* upper = newClip("U", QString("u.png"));
    upper->setDocumentFileName(QString("DOC.PDF"));
    auto* note = newClip("N");
    note->setKind(store::ClipKind::Note);
    auto* video = newClip("V", QString("poster.png"));
    video->setKind(store::ClipKind::Video);
    video->setVideoFileName(QString("missing.mp4"));
    auto* gif = newClip("G", QString("anim.GIF"));
    // Uses the same file as the clip before it, but as a link it is expected to show as a still
    // image and not as a GIF.
    auto* linkGif = newClip("L", QString("anim.GIF"));
    linkGif->setKind(store::ClipKind::Link);
    save();

    EXPECT_FALSE(zoomableFor(*pdf));
    EXPECT_TRUE(zoomableFor(*upper));
    EXPECT_FALSE(zoomableFor(*note));
    EXPECT_FALSE(zoomableFor(*video));

    using K = store::KindFilter;
    const std::pair<store::Clip*, K> branches[] = {
        {pdf, K::Pdf}, {upper, K::Image}, {note, K::Note}, {video, K::Video}, {gif, K::Gif}, {linkGif, K::Image},
    };
    for (const auto& [clip, branch] : branches) {
        // The model answers for the clip last shown, so show comes before both checks. The
        // messages read the title through a pointer, so each clip in the table needs one.
        show(clip);
        EXPECT_EQ(model->mediaKind(), branch) << clip->title()->toStdString();
        // This holds for the video clip too, as its missing.mp4 is not among the files made above.
        EXPECT_FALSE(model->videoAvailable()) << clip->title()->toStdString();
    }
}

TEST_F(DetailClipRules, KindWordsAndCopyHelp)
{
    auto* image = newClip("I", QString("i.png"));
    auto* video = newClip("V", QString("v.png"));
    video->setKind(store::ClipKind::Video);
    video->setVideoFileName(QString("v.mp4"));
    auto* link = newClip("L", QString("l.png"));
    link->setKind(store::ClipKind::Link);
    // The attached document decides the word: this clip's kind is Link, yet kindWord gives
    // "document".
    link->setDocumentFileName(QString("l.pdf"));
    auto* note = newClip("N");
    note->setKind(store::ClipKind::Note);
    save();
    EXPECT_EQ(kindWord(*image), "image");
    EXPECT_EQ(kindWord(*video), "video");
    EXPECT_EQ(kindWord(*link), "document");
    EXPECT_EQ(copyHelp(*note), "Copy text (Ctrl+C)");
    EXPECT_EQ(copyHelp(*video), "Copy video (Ctrl+C)");
}

TEST_F(DetailClipRules, PanelShowRules)
{
    struct Case { QString source; bool shown; };
    // Spaces around the address and capitals in the scheme do not matter, but a scheme such as ftp
    // or file gives no link.
    const Case sources[] = {
        {"https://example.org/a/b", true}, {"  HTTPS://example.org  ", true}, {"ftp://example.org", false},
        {"file:///etc/passwd", false},     {"   ", false},                     {"", false},
    };
    for (const Case& c : sources)
        EXPECT_EQ(sourceLink(QString(c.source)).has_value(), c.shown) << c.source.toStdString();

    auto* note = newClip("Shopping");
    note->setKind(store::ClipKind::Note);
    // A summary of spaces counts as none, so its section stays hidden.
    note->setSummary(QString("   "));
    note->setPaletteData(QString("#112233,#445566"));
    save();
    const PanelSections s = panelSections(*note);
    EXPECT_FALSE(s.noteField);
    EXPECT_FALSE(s.sameLook);
    EXPECT_FALSE(s.getPrompt);
    EXPECT_FALSE(s.summary);
    // Colours depend on the palette text and not on the kind, so even a note shows them.
    EXPECT_TRUE(s.colours);

    auto* image = newClip("x", QString("x.png"));
    image->setKind(QString("mystery")); // unknown kinds show the note field
    // The embedding is stored as Base64 text, here of eight bytes; it is set before Same Look is
    // expected to show.
    image->setEmbeddingData(QString::fromLatin1(QByteArray(8, '\0').toBase64()));
    save();
    const PanelSections i = panelSections(*image);
    EXPECT_TRUE(i.noteField);
    EXPECT_TRUE(i.sameLook);
    EXPECT_TRUE(i.getPrompt);
}

TEST_F(DetailClipRules, AITitleOfferedOnlyForPlaceholderTitles)
{
    // Without a title of its own the clip is offered the AI title, trimmed from "  Red door  " to
    // "Red door".
    auto* generic = newClip(QString(), QString("IMG_0001.png"));
    generic->setAiTitle(QString("  Red door  "));
    auto* named = newClip("My door", QString("d.png"));
    named->setAiTitle(QString("Red door"));
    // A blank AI title is no offer, even where the clip has no title.
    auto* blank = newClip(QString(), QString("b.png"));
    blank->setAiTitle(QString("   "));
    save();
    EXPECT_EQ(aiTitleOffer(*generic), QString("Red door"));
    EXPECT_FALSE(aiTitleOffer(*named));
    EXPECT_FALSE(aiTitleOffer(*blank));
}

} // namespace kovi::detail::test
