/*
 * Checks the text folding by comparing folded strings with expected ones written out in full. The
 * QString form is tested first, over the flag combinations and over composed and decomposed
 * accents. The UTF-8 form is then held to the QString form's result, so it relies on the earlier
 * tests for what is correct.
 */
#include "platform/objectstore/Fold.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kovi::os;

namespace {
QString u(const char* utf8) { return QString::fromUtf8(utf8); }
} // namespace

TEST(Fold, FoldsCaseAndDiacriticsAsAsked)
{
    // Case folding is more than lowercasing: ß becomes ss, which makes the text longer, and a Σ at
    // the end of a word becomes σ, not the final form ς.
    const struct {
        QString text;
        int flags;
        QString folded;
    } cases[] = {
        {u("ÉTÉ"), FoldCase, u("été")},
        {u("été"), FoldCase, u("été")},
        {u("Été"), FoldCaseDiacritics, u("ete")},
        {u("Été"), FoldDiacritics, u("Ete")},
        {u("Été"), FoldNone, u("Été")},
        {u("Hello World 42"), FoldCase, u("hello world 42")},
        {u("Hello World 42"), FoldDiacritics, u("Hello World 42")},
        {u("Straße"), FoldCase, u("strasse")},
        {u("STRASSE"), FoldCase, u("strasse")},
        {u("Ångström"), FoldCaseDiacritics, u("angstrom")},
        {u("Ça, ñandú"), FoldCaseDiacritics, u("ca, nandu")},
        {u("ΣΊΣΥΦΟΣ"), FoldCaseDiacritics, u("σισυφοσ")},
        {u("東京"), FoldCaseDiacritics, u("東京")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fold(c.text, c.flags), c.folded) << c.text.toStdString() << " flags " << c.flags;
}

TEST(Fold, ComposedAndDecomposedInputsFoldAlike)
{
    const QString composed = u("Cr\u00e8me Br\u00fbl\u00e9e");
    const QString decomposed = u("Cre\u0300me Bru\u0302le\u0301e");
    // QString compares code units, so è and e followed by U+0300 differ here; were the inputs
    // equal, the checks below would prove nothing.
    ASSERT_NE(composed, decomposed);
    EXPECT_EQ(fold(composed, FoldCaseDiacritics), u("creme brulee"));
    EXPECT_EQ(fold(decomposed, FoldCaseDiacritics), u("creme brulee"));
    EXPECT_EQ(fold(composed, FoldDiacritics), fold(decomposed, FoldDiacritics));
}

TEST(Fold, Utf8VariantMatches)
{
    for (const char* text : {"ÉTÉ à la plage", "Straße", "plain ASCII", ""}) {
        // The length is in bytes, not characters, and is 0 for the empty text.
        const std::string folded = foldUtf8(text, std::strlen(text), FoldCaseDiacritics);
        EXPECT_EQ(QString::fromStdString(folded), fold(u(text), FoldCaseDiacritics)) << text;
    }
}
