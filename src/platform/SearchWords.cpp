#include "SearchWords.h"

#include "WordNetAnalyzer.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace kovi {

namespace {

// Letters with a stroke or a ligature have no decomposition; they are read
// as the letters a person types for them.
QString unstroked(char16_t c)
{
    switch (c) {
    case u'ø': return QStringLiteral("o");
    case u'ł': return QStringLiteral("l");
    case u'đ': return QStringLiteral("d");
    case u'ħ': return QStringLiteral("h");
    case u'ı': return QStringLiteral("i");
    case u'æ': return QStringLiteral("ae");
    case u'œ': return QStringLiteral("oe");
    case u'þ': return QStringLiteral("th");
    default: return QString();
    }
}

} // namespace

QString foldedForSearch(QStringView word)
{
    bool ascii = true;
    for (QChar c : word)
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii)
        return word.toString().toLower();
    icu::UnicodeString us(false, reinterpret_cast<const char16_t*>(word.utf16()), int32_t(word.size()));
    us.foldCase(U_FOLD_CASE_DEFAULT);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return word.toString().toLower();
    icu::UnicodeString decomposed = nfd->normalize(us, status);
    if (U_FAILURE(status))
        return word.toString().toLower();
    icu::UnicodeString kept;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        i += U16_LENGTH(c);
        if (u_charType(c) == U_NON_SPACING_MARK)
            continue;
        if (c < 0x10000) {
            const QString plain = unstroked(char16_t(c));
            if (!plain.isEmpty()) {
                kept.append(icu::UnicodeString(false, reinterpret_cast<const char16_t*>(plain.utf16()),
                                               int32_t(plain.size())));
                continue;
            }
        }
        kept.append(c);
    }
    const icu::UnicodeString composed = nfc->normalize(kept, status);
    if (U_FAILURE(status))
        return word.toString().toLower();
    return QString(reinterpret_cast<const QChar*>(composed.getBuffer()), composed.length());
}

bool findsAsTypedBeginning(const QString& typed)
{
    return typed.size() >= kShortestTypedBeginning && !WordNetAnalyzer::isFunctionWordOfAnyLanguage(typed);
}

} // namespace kovi
