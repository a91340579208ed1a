#include "TextTokens.h"

#include "SearchToken.h"
#include "analysis/CodeText.h"
#include "analysis/TagSuggestions.h"
#include "platform/SearchWords.h"
#include "platform/WordNetAnalyzer.h"
#include "store/ClipModel.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <QUrl>

namespace kovi::search {

namespace {

// A document word that a query word begins is that word cut short only from
// four letters on ("info" for "information"; "red" is no "redd"). A typed
// beginning finds the longer words it starts from three letters on (see
// findsAsTypedBeginning).
constexpr qsizetype kShortestCutWord = 4;

} // namespace

QStringList lemmaTokens(const LanguageAnalyzer& analyzer, const QString& text)
{
    QStringList out;
    if (text.isEmpty())
        return out;
    for (const AnalyzedWord& w : analyzer.words(text)) {
        QString token = w.lemma.isEmpty() ? w.text.toLower() : w.lemma.toLower();
        if (token.size() >= 2)
            out << std::move(token);
    }
    return out;
}

namespace {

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

QStringList searchTokens(const LanguageAnalyzer& analyzer, const QString& text)
{
    QStringList out;
    if (text.isEmpty())
        return out;
    for (const AnalyzedWord& w : analyzer.words(text)) {
        QString token = tokenOf(w);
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
    for (qsizetype n = kShortestCutWord; n < token.size(); ++n)
        if (token.at(n).isLetterOrNumber() && !isFunctionWordOfAnyLanguage(token.left(n)))
            w.cuts << token.left(n);
    return w;
}

bool QueryWord::finds(const QString& text, bool textDotted) const
{
    if (text.isEmpty() || text == token)
        return false;
    const bool dotted = token.contains(QLatin1Char('.'));
    if (dotted || textDotted)
        return queryTokenFinds(token, dotted, text, textDotted);
    if (text.size() > typed.size())
        return text.startsWith(typed) && findsAsTypedBeginning(typed);
    return cuts.contains(text);
}

std::vector<QueryWord> queryWords(const LanguageAnalyzer& analyzer, const QString& query)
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
            const QString lower = w.text.toLower();
            if (functionWords > 1 || WordNetAnalyzer::isFunctionWord(lower) || !analyzer.isDictionaryWord(lower))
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
        for (qsizetype n = kShortestCutWord; n < typed.size(); ++n) {
            const QString cut = typed.left(n);
            if (!typed.at(n).isLetterOrNumber() || isFunctionWordOfAnyLanguage(cut))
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

QStringList queryTokens(const LanguageAnalyzer& analyzer, const QString& query)
{
    QStringList out;
    for (QueryWord& w : queryWords(analyzer, query))
        out << std::move(w.token);
    return out;
}

bool isFunctionWordOfAnyLanguage(const QString& lower) { return WordNetAnalyzer::isFunctionWordOfAnyLanguage(lower); }


bool queryTokenNamesLabel(const QString& q, const QString& text)
{
    if (q.contains(QLatin1Char('.')) || !text.contains(QLatin1Char('.')))
        return false;
    return forNamingLabels(text, [&](QStringView label, qsizetype) { return label == q; });
}

bool queryTokenFinds(const QString& q, const QString& text)
{
    return queryTokenFinds(q, q.contains(QLatin1Char('.')), text, text.contains(QLatin1Char('.')));
}

bool queryTokenFinds(const QString& q, bool queryDotted, const QString& text, bool textDotted)
{
    if (q.isEmpty() || text.isEmpty() || q == text)
        return false;
    if (!queryDotted && textDotted)
        return forNamingLabels(text, [&](QStringView label, qsizetype) {
            return label == q || (q.size() >= kShortestCutWord && label.startsWith(q));
        });
    if (queryDotted && hostBelongsToSite(text, q))
        return true;
    if (text.size() > q.size())
        return text.startsWith(q) && findsAsTypedBeginning(q);
    // The cut falls inside a word ("info|rmation"), never at a dot or a
    // hyphen ("reddit|.com" is the site, not a word cut short).
    return text.size() >= kShortestCutWord && q.startsWith(text) && q.at(text.size()).isLetterOrNumber()
        && !isFunctionWordOfAnyLanguage(text);
}

bool holdsPhraseAt(QStringView text, qsizetype at, qsizetype length)
{
    const auto wordChar = [](QChar c) { return c.isLetterOrNumber(); };
    if (at > 0 && wordChar(text.at(at - 1)) && wordChar(text.at(at)))
        return false;
    const qsizetype end = at + length;
    return !(end < text.size() && end > 0 && wordChar(text.at(end)) && wordChar(text.at(end - 1)));
}

bool holdsPhrase(QStringView text, QStringView phrase)
{
    if (phrase.isEmpty())
        return false;
    for (qsizetype at = text.indexOf(phrase); at >= 0; at = text.indexOf(phrase, at + 1))
        if (holdsPhraseAt(text, at, phrase.size()))
            return true;
    return false;
}

bool searchableQuery(const QString& query)
{
    return std::any_of(query.begin(), query.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

namespace {

// The text with what is not prose blanked out (each character a space, so
// positions and line breaks stay and nothing joins across a gap): web and
// e-mail addresses, host names and other dotted words (file names, versions,
// member access), paths, snake_case and camelCase identifiers, and the
// lines that read as code.
QString proseOnly(const QString& text)
{
    static const QRegularExpression notProse(QStringLiteral(
        R"(\b[A-Za-z][A-Za-z0-9+.-]*://\S*)"   // web address
        R"(|\S+@\S+)"                          // e-mail address
        R"(|\w+(?:\.\w+)+)"                    // host, file name, version, a.b
        R"(|\S*[/\\]\S*)"                      // path
        R"(|\w*_\w*)"                          // snake_case
        R"(|\b\p{Ll}+\p{Lu}\w*)"               // camelCase
        R"(|\b\p{Lu}\p{Ll}+\p{Lu}\w*)"),       // PascalCase
        QRegularExpression::UseUnicodePropertiesOption);
    QString out = text;
    qsizetype lineStart = 0;
    while (lineStart <= out.size()) {
        qsizetype lineEnd = out.indexOf(QLatin1Char('\n'), lineStart);
        if (lineEnd < 0)
            lineEnd = out.size();
        if (analysis::isCodeLine(QStringView(text).sliced(lineStart, lineEnd - lineStart)))
            for (qsizetype i = lineStart; i < lineEnd; ++i)
                out[i] = QLatin1Char(' ');
        lineStart = lineEnd + 1;
    }
    for (auto it = notProse.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        for (qsizetype i = m.capturedStart(); i < m.capturedEnd(); ++i)
            if (out.at(i) != QLatin1Char('\n'))
                out[i] = QLatin1Char(' ');
    }
    return out;
}

// A log's levels, written in capitals, are not what its lines are about.
bool isLogLevel(const QString& word)
{
    static const QSet<QString> levels = {QStringLiteral("INFO"),  QStringLiteral("WARN"),  QStringLiteral("WARNING"),
                                         QStringLiteral("DEBUG"), QStringLiteral("TRACE"), QStringLiteral("ERROR"),
                                         QStringLiteral("FATAL"), QStringLiteral("NOTICE"), QStringLiteral("CRIT")};
    return levels.contains(word);
}

} // namespace

QStringList tagNouns(const LanguageAnalyzer& analyzer, const QString& text)
{
    QStringList out;
    if (text.isEmpty())
        return out;
    QSet<QString> seen;
    for (const AnalyzedWord& w : analyzer.words(proseOnly(text))) {
        if (w.functionWord || isLogLevel(w.text))
            continue;
        QString keyword;
        if (w.lexicalClass == AnalyzedWord::Class::Noun && w.mostlyNoun)
            keyword = w.lemma.isEmpty() ? w.text.toLower() : w.lemma.toLower();
        else if (w.lexicalClass == AnalyzedWord::Class::Name && w.text.contains(QLatin1Char(' ')))
            keyword = w.text.toLower();
        if (keyword.isEmpty() || !analysis::isUsableTagWord(keyword) || seen.contains(keyword))
            continue;
        seen.insert(keyword);
        out << std::move(keyword);
    }
    return out;
}

QString sourceHostOf(const std::optional<QString>& sourceURL)
{
    if (!sourceURL || sourceURL->isEmpty())
        return {};
    const QUrl url(*sourceURL, QUrl::StrictMode);
    if (!url.isValid())
        return {};
    return url.host(QUrl::FullyDecoded);
}

QString clipSearchText(const store::Clip& clip)
{
    return clipSearchText(ClipTextParts{clip.title(), clip.ocrText(), clip.summary(), clip.note(), clip.sourceURL(),
                                        clip.tagTitles()});
}

QString clipSearchText(const ClipTextParts& p)
{
    const QStringList parts = {
        p.title.value_or(QString()), p.ocrText.value_or(QString()), p.summary.value_or(QString()),
        p.note.value_or(QString()),  sourceHostOf(p.sourceURL),     p.tagTitles.join(QLatin1Char(' ')),
    };
    return parts.join(QLatin1Char(' '));
}

std::optional<QString> normalizedHost(const std::optional<QString>& host)
{
    if (!host)
        return std::nullopt;
    QString h = host->toLower();
    if (h.startsWith(QLatin1String("www.")))
        h.remove(0, 4);
    if (h.isEmpty())
        return std::nullopt;
    return h;
}

std::optional<QString> normalizedSourceHost(const store::Clip& clip)
{
    const QString host = sourceHostOf(clip.sourceURL());
    if (host.isEmpty())
        return std::nullopt;
    return normalizedHost(host);
}

} // namespace kovi::search
