#include "platform/Defaults.h"
#include "tags/TagAliases.h"

#include <QVariantList>
#include <QVariantMap>
#include <gtest/gtest.h>

using namespace kovi;
namespace TagAliases = kovi::tags::TagAliases;

namespace {

class TagAliasesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QObject::connect(defaults.get(), &Defaults::changed, [this](const QString& key) {
            if (key == QLatin1String("tagAliases"))
                ++writes;
        });
    }

    void store(const TagAliases::Map& map) { TagAliases::save(map, *defaults); writes = 0; }
    TagAliases::Map stored() const { return TagAliases::load(*defaults); }

    std::unique_ptr<Defaults> defaults = Defaults::inMemory();
    int writes = 0;
};

} // namespace

TEST(TagAliasesKey, NormalisesCaseSeparatorsAndWhiteSpace)
{
    const struct {
        QString title;
        QString key;
    } cases[] = {
        {"  Hand-Lettering  ", "hand lettering"},
        {"hand_lettering", "hand lettering"},
        {"Hand   lettering", "hand lettering"},
        {QString::fromUtf8("\u00A0Hand\u2003\tlettering\n"), "hand lettering"},
        {"HAND--LETTERING", "hand lettering"},
        {" -_ - ", ""},
        {"", ""},
        {QString::fromUtf8("Café"), QString::fromUtf8("café")},
        {QString::fromUtf8("ÉCOLE"), QString::fromUtf8("école")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TagAliases::key(c.title), c.key) << c.title.toStdString();

    // Diacritics stay; canonically equivalent spellings share a key.
    EXPECT_NE(TagAliases::key(QString::fromUtf8("Café")), TagAliases::key("cafe"));
    EXPECT_EQ(TagAliases::key(QString::fromUtf8("Cafe\u0301")), TagAliases::key(QString::fromUtf8("Caf\u00e9")));
}

TEST_F(TagAliasesTest, ResolvesEverySpellingOfAnAliasKey)
{
    store({{"hand lettering", "Lettering"}});
    for (const QString& title : {QString("Hand-Lettering"), QString("  hand_lettering "), QString("HAND LETTERING")})
        EXPECT_EQ(TagAliases::resolve(title, *defaults), std::optional<QString>("Lettering")) << title.toStdString();
    EXPECT_EQ(TagAliases::resolve("Hand Letterings", *defaults), std::nullopt);
    EXPECT_EQ(TagAliases::resolve("", *defaults), std::nullopt);
    EXPECT_EQ(TagAliases::resolve(" -_ ", *defaults), std::nullopt);
}

TEST_F(TagAliasesTest, AnEntryLeadingToItsOwnKeyResolvesToNothing)
{
    store({{"logo", "Logo"}, {"cafe", "Logos"}});
    EXPECT_EQ(TagAliases::resolve("logo", *defaults), std::nullopt);
    EXPECT_EQ(TagAliases::resolve(QString::fromUtf8("Café"), *defaults), std::nullopt);
    EXPECT_EQ(TagAliases::resolve("CAFE", *defaults), std::optional<QString>("Logos"));
}

TEST_F(TagAliasesTest, RecordKeepsChainsOneHopLong)
{
    store({{"brand marks", "Brand"}});

    TagAliases::record({"Brand", "brand-mark"}, "Logo", *defaults);
    EXPECT_EQ(stored(), (TagAliases::Map{{"brand marks", "Logo"}, {"brand", "Logo"}, {"brand mark", "Logo"}}));

    TagAliases::record({"Logo"}, "Identity", *defaults);
    EXPECT_EQ(stored(), (TagAliases::Map{{"brand marks", "Identity"},
                                         {"brand", "Identity"},
                                         {"brand mark", "Identity"},
                                         {"logo", "Identity"}}));

    TagAliases::record({"Identity"}, "Logo", *defaults);
    EXPECT_EQ(stored(), (TagAliases::Map{{"brand marks", "Logo"},
                                         {"brand", "Logo"},
                                         {"brand mark", "Logo"},
                                         {"identity", "Logo"}}));
    EXPECT_EQ(TagAliases::resolve("Brand Marks", *defaults), std::optional<QString>("Logo"));
    EXPECT_EQ(TagAliases::resolve("Logo", *defaults), std::nullopt);
}

TEST_F(TagAliasesTest, RecordSkipsMergedTitlesWithTheKeptKeyAndRemovesTheKeptKey)
{
    store({{"logo", "Brand"}});
    TagAliases::record({"Logos", "logo"}, "Logo", *defaults);
    EXPECT_EQ(stored(), (TagAliases::Map{{"logos", "Logo"}}));
}

TEST_F(TagAliasesTest, RecordWritesOnlyWhenTheMapChanges)
{
    store({{"logos", "Logo"}});

    TagAliases::record({"", " - ", "LOGO"}, "Logo", *defaults); // nothing to add, no "logo" entry to remove
    EXPECT_EQ(writes, 0);

    TagAliases::record({"logos"}, "Logo", *defaults); // already stored as such
    EXPECT_EQ(writes, 0);

    TagAliases::record({"Logo"}, "  ", *defaults); // empty kept key: nothing at all
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(stored(), (TagAliases::Map{{"logos", "Logo"}}));

    TagAliases::record({"Marks"}, "Logo", *defaults);
    EXPECT_EQ(writes, 1);
}

TEST_F(TagAliasesTest, RetargetMovesAliasesAlongAndFreesTheNewTitle)
{
    store({{"logos", "Logo"}, {"logo mark", "logo"}, {"brand mark", "Brand"}});
    TagAliases::retarget("Logo", "Brand Mark", *defaults);
    EXPECT_EQ(stored(), (TagAliases::Map{{"logos", "Brand Mark"}, {"logo mark", "Brand Mark"}}));
}

TEST_F(TagAliasesTest, RetargetOfACaseChangeRemovesTheSelfEntry)
{
    store({{"logo", "Logos"}, {"logos", "logo"}, {"marks", "Mark"}});
    TagAliases::retarget("logo", "Logo", *defaults);
    EXPECT_EQ(stored(), (TagAliases::Map{{"logos", "Logo"}, {"marks", "Mark"}}));

    writes = 0;
    TagAliases::retarget("Old", "   ", *defaults);
    TagAliases::retarget("Other", "Something", *defaults);
    EXPECT_EQ(writes, 0);
}

TEST_F(TagAliasesTest, AnEmptiedMapRemovesTheKey)
{
    store({{"logo", "Brand"}});
    ASSERT_TRUE(defaults->contains("tagAliases"));
    TagAliases::record({"Logo"}, "logo", *defaults);
    EXPECT_FALSE(defaults->contains("tagAliases"));

    TagAliases::save({}, *defaults);
    EXPECT_FALSE(defaults->contains("tagAliases"));
}

TEST_F(TagAliasesTest, UnreadableValuesReadAsEmptyAndAreReplacedByTheNextChange)
{
    const QVariant unreadable[] = {
        QVariant(QStringLiteral("logo")),
        QVariant(QVariantList{QStringLiteral("a")}),
        QVariant(QVariantMap{{"logo", "Logo"}, {"n", 3}}),
    };
    for (const QVariant& value : unreadable) {
        defaults->setValue("tagAliases", value);
        EXPECT_TRUE(stored().isEmpty());
        EXPECT_EQ(TagAliases::resolve("logo", *defaults), std::nullopt);

        writes = 0;
        TagAliases::retarget("x", "y", *defaults); // empty map stays empty: no write
        EXPECT_EQ(writes, 0);
        EXPECT_EQ(defaults->value("tagAliases"), value);

        TagAliases::record({"logos"}, "Logo", *defaults);
        EXPECT_EQ(stored(), (TagAliases::Map{{"logos", "Logo"}}));
    }
}
