// The tokenizer against a small merges fixture. Ids: the 256 byte characters
// (printable ASCII byte b has id b - 33), their "</w>" forms (+256), then one
// id per kept merge from 512, then the start and end tokens.
#include "analysis/clip/ClipTokenizer.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>
#include <zlib.h>

using kovi::analysis::ClipTokenizer;

namespace {

// Line order gives the ids, and the "#version" header takes none: he is 512, ll 513, hell 514,
// hello</w> 515 and do 516. The ids written out in the tests below depend on this order.
const QByteArray kMerges = "#version: 0.2\n"
                           "h e\n"
                           "l l\n"
                           "he ll\n"
                           "hell o</w>\n"
                           "three parts here\n" // skipped: the ranks after it close up
                           "d o\n";
constexpr int kSot = 517;
constexpr int kEot = 518;

// 'h' is byte 104, so 71 here and 327 in its word-end form. Bytes below '!' would come out
// negative.
int ascii(char c) { return uchar(c) - 33; }
int asciiEnd(char c) { return 256 + uchar(c) - 33; }

ClipTokenizer fixture()
{
    auto t = ClipTokenizer::fromText(kMerges);
    EXPECT_TRUE(t.has_value());
    return *t;
}

// Builds the whole row encode() must return: {515} becomes 517, 515, 518 and 74 zeros. More than
// 75 ids would push the end token past 77, where resize() cuts it off.
std::vector<int32_t> padded(std::vector<int32_t> ids)
{
    ids.insert(ids.begin(), kSot);
    ids.push_back(kEot);
    ids.resize(77, 0);
    return ids;
}

} // namespace

TEST(ClipTokenizer, VocabularyFromMergesFile)
{
    const auto t = fixture();
    EXPECT_EQ(t.vocabularySize(), 256 + 256 + 5 + 2);
    EXPECT_EQ(t.startToken(), kSot);
    EXPECT_EQ(t.endToken(), kEot);
    // Would be 517 if the three-part line still used up an id.
    EXPECT_EQ(t.tokenId("do"), 516);
    EXPECT_EQ(t.bpe("x"), "x</w>");
    EXPECT_EQ(t.bpe("hello"), "hello</w>");
    // he and ll merge first, then he + ll. The next merge needs o</w>, so x</w> stays a symbol of
    // its own.
    EXPECT_EQ(t.bpe("hellx"), "hell x</w>");
}

TEST(ClipTokenizer, EncodesTableOfTexts)
{
    const auto t = fixture();
    // The two bases are 12 apart but their bytes 13, since byte 173 has no id in this run. So C3
    // gives 106 + 21 = 127 and A9 gives 94 + 8 = 102.
    const int e_acute[] = {106 + (0xC3 - 174), 94 + (0xA9 - 161)}; // é = C3 A9
    struct Case {
        const char* name;
        QString text;
        std::vector<int32_t> ids;
    };
    // Bytes outside the listed runs are numbered from 188 in byte order: 0 to 32 take 188 to 220
    // and 127 takes 221, so 0x9F is 221 + 32 = 253. In the last row just '>' has the end form: the
    // text is one chunk, split by the merges like a word, and does not give 518.
    const std::vector<Case> cases = {
        {"empty", QString(), {}},
        {"white space only", QStringLiteral(" \t\n "), {}},
        {"one word", QStringLiteral("hello"), {515}},
        {"case and runs of white space", QStringLiteral("  HELLO \t\n hello "), {515, 515}},
        {"punctuation chunks", QStringLiteral("hello, world!"),
         {515, asciiEnd(','), ascii('w'), ascii('o'), ascii('r'), ascii('l'), asciiEnd('d'), asciiEnd('!')}},
        {"digits one by one", QStringLiteral("2024"), {asciiEnd('2'), asciiEnd('0'), asciiEnd('2'), asciiEnd('4')}},
        {"contraction", QStringLiteral("DON'T"), {516, asciiEnd('n'), ascii('\''), asciiEnd('t')}},
        {"non-Latin letters through UTF-8 bytes", QStringLiteral("Émile"),
         {e_acute[0], e_acute[1], ascii('m'), ascii('i'), ascii('l'), asciiEnd('e')}},
        // F0 9F 98 80: 0xF0 is listed (id 172); 0x9F, 0x98, 0x80 are mapped past 255.
        {"emoji", QString::fromUtf8("\xF0\x9F\x98\x80"), {172, 188 + 33 + (0x9F - 127), 188 + 33 + (0x98 - 127), 256 + 188 + 33 + (0x80 - 127)}},
        {"special token text is ordinary text", QStringLiteral("<|endoftext|>"),
         {ascii('<'), ascii('|'), ascii('e'), ascii('n'), 516, ascii('f'), ascii('t'), ascii('e'), ascii('x'), ascii('t'),
          ascii('|'), asciiEnd('>')}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(t.encode(c.text), padded(c.ids)) << c.name;
}

TEST(ClipTokenizer, KeepsSeventySevenTokensEndingWithEnd)
{
    const auto t = fixture();
    const QString exact = QStringLiteral("hello ").repeated(75);
    const auto full = t.encode(exact);
    ASSERT_EQ(full.size(), 77u);
    EXPECT_EQ(full[75], 515);
    EXPECT_EQ(full[76], kEot);

    // One more id: the last word's id gives way to the end token.
    EXPECT_EQ(t.encode(exact + QStringLiteral("do")), full);
    const auto longer = t.encode(QStringLiteral("hello ").repeated(200));
    ASSERT_EQ(longer.size(), 77u);
    EXPECT_EQ(longer.front(), kSot);
    EXPECT_EQ(longer.back(), kEot);
}

TEST(ClipTokenizer, ReadsGzipFilesAndRefusesBadOnes)
{
    kovi::test::TempRoot root;
    const QString gz = root.file(QStringLiteral("vocab.txt.gz"));
    gzFile out = gzopen(QFile::encodeName(gz).constData(), "wb");
    ASSERT_NE(out, nullptr);
    gzwrite(out, kMerges.constData(), unsigned(kMerges.size()));
    gzclose(out);
    const auto fromGz = ClipTokenizer::fromFile(gz);
    ASSERT_TRUE(fromGz.has_value());
    EXPECT_EQ(fromGz->encode(QStringLiteral("hello")), padded({515}));

    EXPECT_FALSE(ClipTokenizer::fromFile(root.file(QStringLiteral("missing.txt"))).has_value());
    EXPECT_FALSE(ClipTokenizer::fromFile(root.write(QStringLiteral("bad.gz"), QByteArray("\x1f\x8b garbage"))).has_value());
    // FF and FE cannot occur in UTF-8. The whole text is refused, unlike a line with three parts,
    // which is just skipped.
    EXPECT_FALSE(ClipTokenizer::fromText(QByteArray("#v\n\xff\xfe x\n")).has_value());
}

TEST(ClipTokenizer, IgnoresMergeLinesPastTheLimit)
{
    QByteArray text = "#header\n";
    for (int i = 0; i < ClipTokenizer::kMaxMergeLines; ++i)
        text += "a b\n"; // one distinct string: later merges replace earlier ranks
    text += "h e\n";      // line 48895: ignored
    const auto t = ClipTokenizer::fromText(text);
    ASSERT_TRUE(t.has_value());
    EXPECT_FALSE(t->tokenId("he").has_value());
    // Repeats of "a b" each take an id even though they spell one string, so the start token comes
    // after kMaxMergeLines ids, not after one.
    EXPECT_EQ(t->startToken(), 512 + ClipTokenizer::kMaxMergeLines);
}
