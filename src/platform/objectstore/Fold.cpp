/*
 * Folds text for comparison, either as a QString or as UTF-8 bytes. Both entry points return the
 * text unchanged for FoldNone, handle pure ASCII without ICU, and pass the rest through
 * foldUnicode. The ASCII shortcuts must give the same result as the ICU path, or equal texts would
 * stop matching.
 */
#include "Fold.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace kovi::os {

namespace {

// Strips marks first, then folds case: "É" decomposes to E plus U+0301, loses the mark and becomes
// "e". If ICU can't supply its normalizers, the marks stay and only case is folded.
icu::UnicodeString foldUnicode(icu::UnicodeString s, int flags)
{
    UErrorCode status = U_ZERO_ERROR;
    if (flags & FoldDiacritics) {
        const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
        const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
        if (U_SUCCESS(status)) {
            icu::UnicodeString decomposed = nfd->normalize(s, status);
            icu::UnicodeString stripped;
            for (int32_t i = 0; i < decomposed.length();) {
                const UChar32 c = decomposed.char32At(i);
                if (u_charType(c) != U_NON_SPACING_MARK)
                    stripped.append(c);
                // Steps by code point: two units for a surrogate pair, otherwise one.
                i += U16_LENGTH(c);
            }
            // Recomposes what the decomposition split but the filter kept, such as Hangul
            // syllables.
            s = nfc->normalize(stripped, status);
        }
    }
    // Full case folding can change the length: "ß" becomes "ss".
    if (flags & FoldCase)
        s.foldCase(U_FOLD_CASE_DEFAULT);
    return s;
}

bool isAscii(const char* data, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        if (static_cast<unsigned char>(data[i]) >= 0x80)
            return false;
    return true;
}

} // namespace

QString fold(const QString& text, int flags)
{
    if (flags == FoldNone)
        return text;
    bool ascii = true;
    for (const QChar c : text)
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    // ASCII has no diacritics, so only the case flag matters here.
    if (ascii)
        return (flags & FoldCase) ? text.toLower() : text;
    icu::UnicodeString s(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    const icu::UnicodeString out = foldUnicode(std::move(s), flags);
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

std::string foldUtf8(const char* data, size_t size, int flags)
{
    if (flags == FoldNone)
        return std::string(data, size);
    if (isAscii(data, size)) {
        std::string out(data, size);
        if (flags & FoldCase)
            for (char& c : out)
                if (c >= 'A' && c <= 'Z')
                    c = char(c - 'A' + 'a');
        return out;
    }
    const icu::UnicodeString out = foldUnicode(icu::UnicodeString::fromUTF8(icu::StringPiece(data, int32_t(size))), flags);
    std::string result;
    out.toUTF8String(result);
    return result;
}

} // namespace kovi::os
