#include "platform/Defaults.h"
#include "tags/ColorWords.h"
#include "tags/TagDuplicates.h"

#include <gtest/gtest.h>

using namespace kovi;
namespace TD = kovi::tags::TagDuplicates;
using TD::Entry;
using TD::Group;
using TD::Kind;

namespace {

QString u(const char* utf8) { return QString::fromUtf8(utf8); }

std::string show(const QStringList& list) { return ("[" + list.join("|") + "]").toStdString(); }

// The member titles of each group, for readable comparisons.
QList<QStringList> titlesOf(const QList<Group>& groups, const QList<Entry>& entries)
{
    QList<QStringList> out;
    for (const Group& g : groups) {
        QStringList titles;
        for (int i : g.members)
            titles.append(entries.at(i).title);
        out.append(titles);
    }
    return out;
}

} // namespace

TEST(TagDuplicatesTokens, SplitsFoldsAndDropsStopWords)
{
    const struct {
        QString title;
        QStringList tokens;
    } cases[] = {
        {"Hand-Lettering", {"hand", "lettering"}},
        {"Lettering, hand", {"lettering", "hand"}},
        {"UI/UX", {"ui", "ux"}},
        {"Black & White", {"black", "white"}},
        {"black-and-white", {"black", "white"}},
        {"R&D", {"r", "d"}},
        {"Women's", {"women", "s"}},
        {"3D renders", {"3d", "renders"}},
        {u("  ÉCOLE  Café "), {"ecole", "cafe"}},
        {u("Cafe\u0301"), {"cafe"}},
        {u("Straße"), {"strasse"}},
        {u("東京 タワー"), {u("東京"), u("タワー")}},
        {"A+", {"a+"}},
        {"Rock & Roll #1", {"rock & roll #1"}},
        {"  50% off ", {"50% off"}},
        {"and", {"and"}},
        {"&", {"&"}},
        {"and &", {"and", "&"}},
        {u("🎨 🖌"), {}},
        {"...", {}},
        {"   ", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TD::tokens(c.title), c.tokens) << c.title.toStdString() << " gave " << show(TD::tokens(c.title));
}

TEST(TagDuplicatesSingular, FoldsEnglishPluralEndings)
{
    const struct {
        const char* word;
        const char* singular;
    } cases[] = {
        {"cities", "city"},  {"movies", "movy"},   {"pies", "pies"},     {"movie", "movy"},
        {"selfie", "selfy"}, {"tie", "tie"},       {"boxes", "box"},     {"glasses", "glass"},
        {"axes", "axes"},    {"logos", "logo"},    {"renders", "render"}, {"news", "news"},
        {"gas", "gas"},      {"bus", "bus"},       {"status", "status"}, {"analysis", "analysis"},
        {"reds", "reds"},    {"grass", "grass"},   {"abc1s", "abc1s"},   {"logo", "logo"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TD::singular(c.word), QString(c.singular)) << c.word;

    // Lengths count user-perceived characters: four of them here, so no rule applies.
    const QString decomposed = u("e\u0301e\u0301e\u0301s");
    EXPECT_EQ(TD::singular(decomposed), decomposed);
    EXPECT_EQ(TD::singular(u("e\u0301e\u0301e\u0301e\u0301s")), u("e\u0301e\u0301e\u0301e\u0301"));
}

TEST(TagDuplicatesKey, JoinsTokensWithTheLastMadeSingular)
{
    const struct {
        const char* title;
        const char* key;
    } cases[] = {
        {"Logos", "logo"},
        {"logo", "logo"},
        {"Hand-Lettering", "handlettering"},
        {"hand lettering", "handlettering"},
        {"hand_lettering", "handlettering"},
        {"Lettering, hand", "letteringhand"},
        {"3D renders", "3drender"},
        {"Movies", "movy"},
        {"Black & White", "blackwhite"},
        {"A+", "a+"},
        {"", ""},
        {"!!", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TD::key(u(c.title)), QString(c.key)) << c.title;
}

TEST(TagDuplicatesStem, StripsSuffixesRepeatedly)
{
    const struct {
        const char* word;
        const char* stem;
    } cases[] = {
        {"illustrations", "illustr"}, {"illustrator", "illustr"}, {"typography", "typograph"},
        {"typographic", "typograph"}, {"minimalism", "minim"},    {"nationalization", "nation"},
        {"identity", "identit"},      {"branding", "brand"},      {"colour", "color"},
        {"colours", "color"},         {"flavour", "flavor"},      {"four", "four"},
        {"logo", "logo"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TD::stem(c.word), QString(c.stem)) << c.word;
}

TEST(TagDuplicatesSignature, SortsMappedTokens)
{
    EXPECT_EQ(TD::signature("Lettering, hand", TD::singular), "hand lettering");
    EXPECT_EQ(TD::signature("hand letterings", TD::singular), "hand lettering");
    EXPECT_EQ(TD::signature("Brand Identity", TD::stem), "brand identit");
    EXPECT_EQ(TD::signature("identity & branding", TD::stem), "brand identit");
    EXPECT_EQ(TD::signature("logo logos", TD::singular), "logo logo");
    EXPECT_EQ(TD::signature(u("🎨"), TD::stem), "");
}

TEST(TagDuplicatesGroups, GroupsSpellingVariantsBeforeRelatedWords)
{
    const QList<Entry> entries{
        {"Logo", 5},         {"logos", 2},          {"Typography", 4},      {"typographic", 1},
        {"red", 10},         {"Reds", 1},           {"Hand-Lettering", 3},  {"hand lettering", 2},
        {"Lettering, hand", 1}, {"Illustration", 2}, {"illustrator", 2},
    };
    const QList<Group> groups = TD::groups(entries, colorWords());
    ASSERT_EQ(groups.size(), 4);
    EXPECT_EQ(titlesOf(groups, entries),
              (QList<QStringList>{{"Logo", "logos"},
                                  {"Hand-Lettering", "hand lettering", "Lettering, hand"},
                                  {"Typography", "typographic"},
                                  {"illustrator", "Illustration"}}));
    EXPECT_EQ(groups[0].kind, Kind::Spelling);
    EXPECT_EQ(groups[1].kind, Kind::Spelling);
    EXPECT_EQ(groups[2].kind, Kind::Related);
    EXPECT_EQ(groups[3].kind, Kind::Related);
    EXPECT_EQ(groups[0].members, (QList<int>{0, 1}));
    EXPECT_EQ(groups[0].id, QStringLiteral("logo\u0001logos"));
    EXPECT_EQ(groups[1].id, QStringLiteral("hand lettering\u0001hand-lettering\u0001lettering, hand"));
}

TEST(TagDuplicatesGroups, KindAndMembershipEdgeCases)
{
    const struct {
        const char* name;
        QList<Entry> entries;
        QList<QStringList> groups;
        QList<Kind> kinds;
    } cases[] = {
        {"case variants", {{"Logo", 1}, {"logos", 1}, {"LOGO", 1}}, {{"Logo", "LOGO", "logos"}}, {Kind::Spelling}},
        {"prefix is not a variant", {{"Logo", 1}, {"Logotype", 1}}, {}, {}},
        {"word order", {{"Hand-Lettering", 1}, {"Lettering, hand", 1}}, {{"Hand-Lettering", "Lettering, hand"}},
         {Kind::Spelling}},
        {"plural of one member keeps related",
         {{"Typography", 1}, {"typographic", 1}, {"typographies", 1}},
         {{"Typography", "typographic", "typographies"}},
         {Kind::Related}},
        {"literal symbols", {{"A+", 1}, {"A#", 1}, {"A", 1}}, {}, {}},
        {"ie plurals", {{"movie", 1}, {"movies", 1}}, {{"movie", "movies"}}, {Kind::Spelling}},
        {"news is not plural", {{"news", 1}, {"new", 1}}, {}, {}},
        {"stop words", {{"Rock and Roll", 1}, {"rock & roll", 1}}, {{"rock & roll", "Rock and Roll"}},
         {Kind::Spelling}},
        {"colour words excluded", {{"Dark", 3}, {"darks", 2}, {"Red", 1}, {"red", 1}, {"Black & White", 1},
                                   {"black and white", 1}},
         {}, {}},
        {"no tokens never grouped", {{"", 1}, {"   ", 1}, {"!!", 1}, {u("🎨"), 1}}, {}, {}},
    };
    for (const auto& c : cases) {
        const QList<Group> groups = TD::groups(c.entries, colorWords());
        EXPECT_EQ(titlesOf(groups, c.entries), c.groups) << c.name;
        QList<Kind> kinds;
        for (const Group& g : groups)
            kinds.append(g.kind);
        EXPECT_EQ(kinds, c.kinds) << c.name;
    }

    // Not a colour word's key: plural colours and other spellings group normally.
    const QList<Entry> ordinary{{"Reds", 1}, {"reds", 1}, {"grey", 1}, {"greys", 1}};
    EXPECT_EQ(TD::groups(ordinary, colorWords()).size(), 2);
}

TEST(TagDuplicatesGroups, MemberAndGroupOrderTieBreaks)
{
    const QList<Entry> entries{
        {"zines", 2}, {"zine", 2},    // spelling, total 4, id "zine\x01zines"
        {"Mocks", 1}, {"mock", 3},    // spelling, total 4, id "mock\x01mocks"
        {"Poster", 1}, {"posters", 1}, {"POSTER", 1}, // equal counts
    };
    const QList<Group> groups = TD::groups(entries, {});
    EXPECT_EQ(titlesOf(groups, entries), (QList<QStringList>{{"mock", "Mocks"}, {"zine", "zines"},
                                                             {"Poster", "POSTER", "posters"}}));
    // Counts first, then length; equal titles apart from case keep entry order.
}

TEST(TagDuplicatesSimilarity, ScoresFromKeysToSharedTokens)
{
    const struct {
        const char* a;
        const char* b;
        int score;
    } cases[] = {
        {"Logo", "logos", 3},
        {"hand lettering", "Lettering, hand", 3},
        {"Typography", "typographic", 2},
        {"Brand Identity", "identity & branding", 2},
        {"3D renders", "3d", 1},
        {"3D renders", "render", 0},
        {"Logo", "", 0},
        {"!!", "", 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TD::similarity(u(c.a), u(c.b)), c.score) << c.a << " / " << c.b;
        EXPECT_EQ(TD::similarity(u(c.b), u(c.a)), c.score) << c.b << " / " << c.a;
    }
}

TEST(TagDuplicatesDismiss, StoresIdsSortedWithoutRepeats)
{
    auto defaults = Defaults::inMemory();
    defaults->setValue("tagDuplicatesDismissed", 42); // unreadable: counts as none
    EXPECT_TRUE(TD::dismissed(*defaults).isEmpty());

    TD::dismiss(QStringLiteral("logo\u0001logos"), *defaults);
    TD::dismiss(QStringLiteral("b"), *defaults);
    TD::dismiss(u("\u00e9t\u00e9"), *defaults);
    TD::dismiss(QStringLiteral("b"), *defaults);
    const QStringList expected{"b", QStringLiteral("logo\u0001logos"), u("\u00e9t\u00e9")};
    EXPECT_EQ(defaults->stringList("tagDuplicatesDismissed"), expected);
    EXPECT_EQ(TD::dismissed(*defaults), QSet<QString>(expected.cbegin(), expected.cend()));
}

TEST(TagDuplicatesOrder, ComparesScalarValuesOfNormalisedTexts)
{
    EXPECT_TRUE(TD::lessByScalars("B", "a"));
    EXPECT_FALSE(TD::lessByScalars(u("e\u0301"), u("\u00e9")));
    EXPECT_FALSE(TD::lessByScalars(u("\u00e9"), u("e\u0301")));
    // U+FFFD sorts before U+1F3A8 by scalar value, unlike by UTF-16 code unit.
    EXPECT_TRUE(TD::lessByScalars(u("\uFFFD"), u("🎨")));
}
