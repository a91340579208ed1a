// The model's enumerations, the conveniences computed from clips and
// collections, and the JSON form of stored queries.
#include "StoreFixture.h"

#include "store/StoredSearchQuery.h"

using namespace kovi;
using namespace kovi::store;

namespace {

// Adds nothing to the fixture. Cases that insert objects into a context use this class; the
// enumeration and JSON cases are plain TESTs and need no store.
class ModelTest : public test::StoreTest {};

TEST(ClipKinds, RawValuesAreExact)
{
    EXPECT_EQ(clipKindFromRaw("video"), ClipKind::Video);
    // Raw values are matched with their case: "Video" is no kind although "video" is one.
    EXPECT_FALSE(clipKindFromRaw("Video").has_value());
    EXPECT_FALSE(kindFilterFromRaw("PDF").has_value());
    EXPECT_EQ(kindFilterFromRaw("gif"), KindFilter::Gif);
    // Four of the seven filters share their names with the stored kinds; pdf, svg and gif exist as
    // filters alone, so a clip's kind never holds them.
    EXPECT_EQ(allKindFilters().size(), 7);
}

// The table is looked up by position, and the stored kinds' values are
// what every library on disk holds.
TEST(ClipKinds, RowsFollowTheEnumAndKeepTheStoredValues)
{
    for (KindFilter k : allKindFilters()) {
        // A row moved out of enum order would still be found by position, but it would carry
        // another filter's kind.
        EXPECT_EQ(kindRow(k).kind, k) << rawValue(k).toStdString();
        EXPECT_EQ(kindFilterFromRaw(rawValue(k)), k);
        EXPECT_FALSE(label(k).isEmpty());
        EXPECT_FALSE(symbolName(k).isEmpty());
    }
    QStringList stored;
    for (ClipKind k : allClipKinds())
        stored << rawValue(k);
    // The list compare checks spelling and order together, so renaming or reordering a stored kind
    // fails here.
    EXPECT_EQ(stored, QStringList({"image", "video", "link", "note"}));
    // A kind that is absent or not recognised reads as an image instead of failing, so callers get
    // a usable kind from a row with an unexpected value.
    EXPECT_EQ(storedKind(QStringLiteral("painting")), ClipKind::Image);
    EXPECT_EQ(storedKind(std::nullopt), ClipKind::Image);
}

TEST(ClipKinds, WordsAndExtensionsNameTheirKind)
{
    // Words may be singular or plural and must be lowercase. "gif" is a filter's raw value but not
    // a word for a kind, so it gives nothing here while it does name a kind as an extension below.
    const std::pair<const char*, std::optional<KindFilter>> words[] = {
        {"photos", KindFilter::Image}, {"videos", KindFilter::Video}, {"links", KindFilter::Link},
        {"note", KindFilter::Note},    {"pdfs", KindFilter::Pdf},     {"gif", std::nullopt},
        {"Photos", std::nullopt},
    };
    for (const auto& [word, kind] : words)
        EXPECT_EQ(kindOfWord(QString::fromLatin1(word)), kind) << word;

    // Where an extension fits two kinds the narrower one is given: "gif" is in the image
    // extensions too, yet fileKindOf answers Gif.
    const std::pair<const char*, std::optional<KindFilter>> extensions[] = {
        {"mp4", KindFilter::Video}, {"webm", KindFilter::Video}, {"pdf", KindFilter::Pdf}, {"svg", KindFilter::Svg},
        {"gif", KindFilter::Gif},   {"heif", KindFilter::Image}, {"jpeg", KindFilter::Image}, {"txt", std::nullopt},
    };
    for (const auto& [ext, kind] : extensions)
        EXPECT_EQ(fileKindOf(QString::fromLatin1(ext)), kind) << ext;
    EXPECT_TRUE(imageExtensions().contains(QStringLiteral("gif")));
    // fileKindOf calls webm a video though this set lacks it, so the set and the function cannot
    // be swapped for one another.
    EXPECT_FALSE(videoExtensions().contains(QStringLiteral("webm")));
    EXPECT_EQ(documentExtensions(), QSet<QString>({"pdf", "svg"}));
}

// Titles keep to one line whatever door they came by: breaks and other
// control characters fold to one space; everything else is kept as it is.
TEST_F(ModelTest, ClipTitlesAreFoldedToOneLine)
{
    struct Case {
        const char* given;
        const char* stored;
    };
    // The spaces around a break belong to the run that is folded: in "Line one \r\n  line two" the
    // space, the break and the two spaces become one space. At either end such a run vanishes.
    // Double spaces with no control character near them stay. The literal after \x01 is split
    // because the "be" of "bell" would otherwise be read as more hex digits.
    const Case cases[] = {
        {"Holiday\nPhotos", "Holiday Photos"},
        {"Line one \r\n  line two", "Line one line two"},
        {"Tab\tand\x01" "bell\x7f", "Tab and bell"},
        {"\n\n Leading and trailing \n", "Leading and trailing"},
        {"Paragraph\u2029separator\u2028and line", "Paragraph separator and line"},
        {"C1\u0085next line", "C1 next line"},
        {"  Spaces  stay  as  typed  ", "  Spaces  stay  as  typed  "},
        {"Caf\u00e9 \U0001F600 \u200d", "Caf\u00e9 \U0001F600 \u200d"},
        {"\n\t", ""},
    };
    store::Clip* clip = newClip();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        clip->setTitle(QString::fromUtf8(c.given));
        // The optional is read without a check since a title folded down to nothing is stored as
        // an empty string, not as absent.
        EXPECT_EQ(clip->title()->toStdString(), c.stored);
        clip->setAiTitle(QString::fromUtf8(c.given));
        EXPECT_EQ(clip->aiTitle()->toStdString(), c.stored);
    }
    clip->setTitle(std::nullopt);
    EXPECT_FALSE(clip->title());
}

TEST_F(ModelTest, KindFiltersMatchKindsAndFileNames)
{
    struct Case {
        std::optional<QString> kind, fileName, documentFileName;
        QList<KindFilter> matching;
    };
    // A PDF, SVG or GIF is stored as an image, so it matches two filters. The narrower one comes
    // from a file name's extension in either case: "a.pdf" and "a.SVG" from the document's name,
    // "A-base.GIF" from the clip's own. A video whose poster is a PNG stays a video and does not
    // match Image.
    const QList<Case> cases{
        {std::nullopt, std::nullopt, std::nullopt, {KindFilter::Image}},
        {QStringLiteral("painting"), std::nullopt, std::nullopt, {KindFilter::Image}},
        {QStringLiteral("video"), QStringLiteral("a-poster.png"), std::nullopt, {KindFilter::Video}},
        {QStringLiteral("note"), std::nullopt, std::nullopt, {KindFilter::Note}},
        {QStringLiteral("image"), QStringLiteral("a-preview.png"), QStringLiteral("a.pdf"), {KindFilter::Image, KindFilter::Pdf}},
        {QStringLiteral("image"), QStringLiteral("a.png"), QStringLiteral("a.SVG"), {KindFilter::Image, KindFilter::Svg}},
        {QStringLiteral("image"), QStringLiteral("A-base.GIF"), std::nullopt, {KindFilter::Image, KindFilter::Gif}},
        {QStringLiteral("link"), QStringLiteral("x-link.png"), std::nullopt, {KindFilter::Link}},
    };
    for (const Case& c : cases) {
        auto* clip = ctx().insert<Clip>();
        clip->setKind(c.kind);
        clip->setFileName(c.fileName);
        clip->setDocumentFileName(c.documentFileName);
        // Matches are gathered in the order of allKindFilters, so the expected lists must keep
        // that order as well.
        QList<KindFilter> got;
        for (KindFilter f : allKindFilters())
            if (matches(f, *clip))
                got << f;
        EXPECT_EQ(got, c.matching) << c.kind.value_or("<absent>").toStdString();
    }
}

TEST_F(ModelTest, ClipConveniences)
{
    // The blank title counts as a placeholder and adds nothing to titleAndNote, which is then the
    // trimmed note alone.
    Clip* clip = newClip("  ", QStringLiteral("ABC-base.png"));
    clip->setNote(QStringLiteral("  the note \n"));
    // Entries are split at commas and trimmed, and blank ones are dropped, so the stray commas
    // leave two colours.
    clip->setPaletteData(QStringLiteral("#112233, ,  #445566,"));
    Tag* late = newTag("red");
    Tag* early = newTag("Blue");
    // Without a creation date this tag is listed first although it is added after "red"; tagTitles
    // does not follow the order of adding.
    early->setCreatedAt(std::nullopt);
    Tag* sky = newTag("sky");
    clip->addTag(late);
    clip->addTag(early);
    clip->addTag(sky);
    EXPECT_EQ(clip->tagTitles(), (QStringList{"Blue", "red", "sky"}));
    // "red" is left out as a colour while "Blue" with its capital stays.
    EXPECT_EQ(clip->nonColorTagTitles(), (QStringList{"Blue", "sky"}));
    EXPECT_EQ(clip->paletteHexes(), (QStringList{"#112233", "#445566"}));
    EXPECT_EQ(clip->titleAndNote(), QStringLiteral("the note"));
    EXPECT_TRUE(clip->hasPlaceholderTitle());

    // The video's name takes precedence over the image's file name set at the start. Once the kind
    // is Note there is no original file, even though both names are still stored.
    clip->setVideoFileName(QStringLiteral("ABC.mp4"));
    EXPECT_EQ(clip->originalFileName(), QStringLiteral("ABC.mp4"));
    clip->setKind(ClipKind::Note);
    EXPECT_FALSE(clip->originalFileName().has_value());
    clip->setTitle(std::nullopt);
    clip->setNote(std::nullopt);
    EXPECT_FALSE(clip->titleAndNote().has_value());
}

TEST_F(ModelTest, EmbeddingsDecodeStrictlyAsLittleEndianFloats)
{
    Clip* clip = newClip("e");
    const float one = 1.0f;
    // The float's bytes are copied in the host's order, so the expected value relies on a
    // little-endian host: 1.0f is 00 00 80 3F.
    QByteArray bytes(reinterpret_cast<const char*>(&one), 4);
    // Seven bytes hold one whole float; the three left over are ignored. Three bytes alone, as in
    // "abc" below, hold none and give no vector.
    bytes.append("\x01\x02\x03", 3);
    clip->setEmbeddingData(QString::fromLatin1(bytes.toBase64()));
    ASSERT_TRUE(clip->embeddingVector().has_value());
    EXPECT_EQ(*clip->embeddingVector(), QVector<float>{1.0f});
    clip->setEmbeddingData(QString::fromLatin1(QByteArray("abc").toBase64()));
    EXPECT_FALSE(clip->embeddingVector().has_value());
    // Without the line break this text is the valid encoding of 1.0f, so the break by itself makes
    // the reading fail.
    clip->setEmbeddingData(QStringLiteral("AACA\nPw=="));
    EXPECT_FALSE(clip->embeddingVector().has_value());
    clip->setEmbeddingData(QStringLiteral("not base64!"));
    EXPECT_FALSE(clip->embeddingVector().has_value());
}

TEST_F(ModelTest, CollectionConveniences)
{
    ClipCollection* main = newCollection("Main");
    ClipCollection* second = newCollection("Second", main);
    ClipCollection* first = newCollection("First", main);
    // Created last, this child moves to the front through its lower sort index.
    first->setSortIndex(-1);
    Clip* a = newClip("a");
    Clip* b = newClip("b");
    main->addClip(a);
    second->addClip(b);
    EXPECT_EQ(main->sortedChildren(), (QList<ClipCollection*>{first, second}));
    // The clip filed in the child counts as well as the one filed directly in the parent.
    EXPECT_EQ(main->allClips(), (QSet<Clip*>{a, b}));
    EXPECT_FALSE(main->storedQuery().has_value());
    // This is valid JSON, but a tag must be a string. An unreadable query looks the same to the
    // caller as having none.
    main->setSmartQuery(QStringLiteral("{\"tags\": [1]}"));
    EXPECT_FALSE(main->storedQuery().has_value());
}

TEST(StoredSearchQueryJson, RoundTripAndStrictReading)
{
    StoredSearchQuery q;
    q.text = QStringLiteral("red chairs");
    q.kinds = QStringList{"image", "pdf"};
    q.dateStart = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    q.dateEnd = QDateTime::fromSecsSinceEpoch(1700086400, Qt::UTC);
    q.dateLabel = QStringLiteral("This week");
    const QString json = q.toJson();
    // The exact text fixes the order of the keys. Empty lists are written out as [], while a date
    // word that is not set leaves no key. The two dates lie 86400 seconds apart, hence the same
    // time on the next day.
    EXPECT_EQ(json, QStringLiteral(R"({"version":1,"text":"red chairs","tags":[],"sources":[],"kinds":["image","pdf"],)"
                                   R"("dateStart":"2023-11-14T22:13:20Z","dateEnd":"2023-11-15T22:13:20Z","dateLabel":"This week"})"));
    EXPECT_EQ(StoredSearchQuery::fromJson(json), q);
    // A year read from a word keeps the word; a query written before had none.
    StoredSearchQuery year = q;
    year.dateWord = QStringLiteral("2024");
    EXPECT_TRUE(year.toJson().endsWith(QStringLiteral(R"("dateLabel":"This week","dateWord":"2024"})")));
    EXPECT_EQ(StoredSearchQuery::fromJson(year.toJson()), year);
    EXPECT_NE(StoredSearchQuery::fromJson(year.toJson()), q);

    // A null version and an unknown key are tolerated, and missing keys take their defaults.
    const auto defaults = StoredSearchQuery::fromJson(R"({"version":null,"extra":true})");
    ASSERT_TRUE(defaults.has_value());
    EXPECT_EQ(*defaults, StoredSearchQuery{});
    // One value of the wrong type rejects the whole query; nothing is read in part.
    for (const char* bad : {R"({"version":"1"})", R"({"tags":[1]})", R"({"dateStart":"yesterday"})", R"({"dateWord":7})",
                            R"([])", "nope"})
        EXPECT_FALSE(StoredSearchQuery::fromJson(QString::fromUtf8(bad)).has_value()) << bad;
}

} // namespace
