#include "SearchWords.h"

#include "WordNetAnalyzer.h"

#include <QRegularExpression>
#include <algorithm>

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
    return typed.size() >= kShortestTypedBeginning
        && (!WordNetAnalyzer::isFunctionWord(typed) || WordNetAnalyzer::isDayWord(typed));
}

namespace {

// No word of the dictionary is longer: a pasted run of letters costs a
// bounded number of look-ups for the words it may be cut short to.
constexpr qsizetype kLongestCut = 48;

// A hyphenated word: letters first, then parts of letters and digits.
const QRegularExpression& hyphenated()
{
    static const QRegularExpression re(QStringLiteral(R"((?<![\p{L}\p{N}.])\p{L}[\p{L}\p{N}]*(?:-[\p{L}\p{N}]+)+)"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

template <typename Fn>
void forEachHyphenated(const QString& text, Fn&& fn)
{
    if (!text.contains(QLatin1Char('-')))
        return;
    for (auto it = hyphenated().globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        fn(m);
    }
}

QString joined(QStringView hyphenatedWord)
{
    QString out = hyphenatedWord.toString();
    out.remove(QLatin1Char('-'));
    return foldedForSearch(out);
}

QString tokenOf(const AnalyzedWord& w)
{
    return foldedForSearch(w.lemma.isEmpty() ? QStringView(w.text) : QStringView(w.lemma));
}

} // namespace

QStringList searchWordsOf(const LanguageAnalyzer& analyzer, const QString& text)
{
    QStringList out;
    if (text.isEmpty())
        return out;
    const std::vector<AnalyzedWord> words = analyzer.words(text);
    QString lastLower; // of the word before, empty after a name of several words
    QString lastToken;
    for (size_t i = 0; i < words.size(); ++i) {
        const AnalyzedWord& w = words[i];
        QString lower = w.text.toLower();
        if (lower.contains(QLatin1Char(' ')))
            lower.clear();
        QString token = tokenOf(w);
        // Two words written apart that the dictionary knows as one compound
        // are also that word joined, as written or in their dictionary forms
        // ("set up", "Well known", "setting up", "ice creams").
        if (!lastLower.isEmpty() && !lower.isEmpty()) {
            const QStringList& lastForms = words[i - 1].forms;
            if (analyzer.isCompound(lastLower, lower)) {
                out << foldedForSearch(lastLower + lower);
            } else if (lastToken != lastLower || token != lower || !lastForms.isEmpty()) {
                if (analyzer.isCompound(lastToken, token))
                    out << lastToken + token;
                else
                    for (const QString& form : lastForms)
                        if (analyzer.isCompound(form, token)) {
                            out << foldedForSearch(form + token);
                            break;
                        }
            }
        }
        lastLower = std::move(lower);
        lastToken = token;
        if (token.size() < 2)
            continue;
        for (const QString& form : w.forms) {
            QString f = foldedForSearch(form);
            if (f.size() >= 2 && f != token)
                out << std::move(f);
        }
        out << std::move(token);
    }
    forEachHyphenated(text, [&](const QRegularExpressionMatch& m) { out << joined(m.capturedView()); });
    return out;
}

QueryWord QueryWord::plain(const QString& token)
{
    QueryWord w;
    w.token = token;
    w.typed = token;
    for (qsizetype n = kShortestCutWord; n < std::min(token.size(), kLongestCut + 1); ++n)
        if (token.at(n).isLetterOrNumber() && !WordNetAnalyzer::isFunctionWordOfAnyLanguage(token.left(n)))
            w.cuts << token.left(n);
    return w;
}

std::vector<QueryWord> queryWordsOf(const LanguageAnalyzer& analyzer, const QString& query)
{
    std::vector<QueryWord> out;
    if (query.isEmpty())
        return out;
    // A hyphenated word is searched joined ("e-mail" as "email", which the
    // documents that write it hyphenated hold too); one the dictionary does
    // not know is searched by its parts as well ("check-in" finds "check in").
    QString text = query;
    QList<std::pair<qsizetype, qsizetype>> spans;
    QStringList replacements;
    forEachHyphenated(query, [&](const QRegularExpressionMatch& m) {
        const QString whole = m.captured().toLower();
        const QString together = joined(whole);
        const bool known = analyzer.isDictionaryWord(whole) || analyzer.isDictionaryWord(together);
        spans.append({m.capturedStart(), m.capturedLength()});
        replacements << (known ? together : together + QLatin1Char(' ') + QString(whole).replace(QLatin1Char('-'), QLatin1Char(' ')));
    });
    for (qsizetype i = spans.size() - 1; i >= 0; --i)
        text.replace(spans[i].first, spans[i].second, replacements[i]);
    const std::vector<AnalyzedWord> analyzed = analyzer.words(text);
    // One function word of another language does not make a query of that
    // language: "car" in "car repair" is the English word.
    const auto functionWords = std::count_if(analyzed.begin(), analyzed.end(), [](const AnalyzedWord& w) { return w.functionWord; });
    for (const AnalyzedWord& w : analyzed) {
        if (w.functionWord) {
            // The words of the day are searched ("tonight" on a poster).
            const QString lower = w.text.toLower();
            const bool foreign = functionWords == 1 && !WordNetAnalyzer::isFunctionWord(lower)
                && analyzer.isDictionaryWord(lower);
            if (!foreign && !WordNetAnalyzer::isDayWord(lower))
                continue;
        }
        QueryWord word;
        word.token = tokenOf(w);
        if (word.token.size() < 2)
            continue;
        word.typed = foldedForSearch(w.text);
        for (const QString& form : w.forms) {
            const QString f = foldedForSearch(form);
            if (f.size() >= 2 && f != word.token && !word.forms.contains(f))
                word.forms << f;
        }
        const QString& typed = word.typed;
        for (qsizetype n = kShortestCutWord; n < std::min(typed.size(), kLongestCut + 1); ++n) {
            const QString cut = typed.left(n);
            if (!typed.at(n).isLetterOrNumber() || WordNetAnalyzer::isFunctionWordOfAnyLanguage(cut))
                continue;
            if (analyzer.isDictionaryWord(cut) && !analyzer.shareASense(cut, word.token)
                && !analyzer.shareASense(cut, typed))
                continue;
            word.cuts << cut;
        }
        out.push_back(std::move(word));
    }
    return out;
}

} // namespace kovi
