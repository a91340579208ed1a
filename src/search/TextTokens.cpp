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

bool queryWordFinds(const QueryWord& word, const QString& text, bool textDotted)
{
    if (text.isEmpty() || text == word.token)
        return false;
    const bool dotted = word.token.contains(QLatin1Char('.'));
    if (dotted || textDotted)
        return queryTokenFinds(word.token, dotted, text, textDotted);
    if (text.size() > word.typed.size())
        return text.startsWith(word.typed) && findsAsTypedBeginning(word.typed);
    return word.cuts.contains(text);
}

QStringList searchTokens(const LanguageAnalyzer& analyzer, const QString& text) { return searchWordsOf(analyzer, text); }

std::vector<QueryWord> queryWords(const LanguageAnalyzer& analyzer, const QString& query)
{
    return queryWordsOf(analyzer, query);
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

namespace {

// Words that make a noun before them a verb: "sweat the shallots", "book a
// table".
bool beginsNounPhrase(const QString& lower)
{
    static const QSet<QString> words = {
        QStringLiteral("the"), QStringLiteral("a"),     QStringLiteral("an"),    QStringLiteral("my"),
        QStringLiteral("your"), QStringLiteral("our"),  QStringLiteral("their"), QStringLiteral("his"),
        QStringLiteral("its"), QStringLiteral("these"), QStringLiteral("those"), QStringLiteral("some")};
    return words.contains(lower);
}

} // namespace

QList<analysis::KeywordUse> keywordUses(const LanguageAnalyzer& analyzer, const QString& text, qsizetype titleLength)
{
    const bool asTitle = titleLength > 0;
    QList<analysis::KeywordUse> out;
    if (text.isEmpty())
        return out;
    const QString prose = proseOnly(text);
    const std::vector<AnalyzedWord> words = analyzer.words(prose);
    // Where each word ends in the text, to tell words one space apart.
    std::vector<std::pair<qsizetype, qsizetype>> spans;
    spans.reserve(words.size());
    qsizetype cursor = 0;
    for (const AnalyzedWord& w : words) {
        const qsizetype at = prose.indexOf(w.text, cursor);
        spans.emplace_back(at < 0 ? -2 : at, at < 0 ? -2 : at + w.text.size());
        cursor = at < 0 ? cursor : at + w.text.size();
    }
    const auto nextTo = [&](size_t i) {
        return i + 1 < words.size() && spans[i].second >= 0 && spans[i + 1].first == spans[i].second + 1
            && prose.at(spans[i].second) == QLatin1Char(' ');
    };
    const auto plain = [&](size_t i) {
        const AnalyzedWord& w = words[i];
        return !w.functionWord && !w.partOfName && w.lexicalClass != AnalyzedWord::Class::Name && !isLogLevel(w.text);
    };
    const auto nounForm = [](const AnalyzedWord& w) { return w.lemma.isEmpty() ? w.text.toLower() : w.lemma; };

    QHash<QString, qsizetype> index;
    const auto add = [&](QString keyword, size_t at, bool name) {
        if (!analysis::isUsableTagWord(keyword))
            return;
        if (const auto it = index.constFind(keyword); it != index.constEnd()) {
            ++out[*it].count;
            return;
        }
        index.insert(keyword, out.size());
        const int usage = name ? 0 : analyzer.nounUsage(keyword);
        out.append({std::move(keyword), 1, int(at), usage, name});
    };
    for (size_t i = 0; i < words.size(); ++i) {
        const AnalyzedWord& w = words[i];
        if (asTitle && (spans[i].first < 0 || spans[i].first >= titleLength))
            break;
        // A title begins with a name more often than a sentence does: there
        // the run the capitals make is the name.
        if (asTitle && w.partOfName && spans[i].first >= 0) {
            size_t j = i + 1;
            while (j < words.size() && words[j].partOfName && nextTo(j - 1))
                ++j;
            if (j > i + 1)
                add(prose.mid(spans[i].first, spans[j - 1].second - spans[i].first).toLower(), i, true);
            i = j - 1;
            continue;
        }
        if (w.functionWord || w.partOfName || isLogLevel(w.text))
            continue;
        const bool unknown = w.lemma.isEmpty() && w.lexicalClass != AnalyzedWord::Class::Noun;
        if (w.lexicalClass == AnalyzedWord::Class::Name || (asTitle && unknown)) {
            if (w.text.contains(QLatin1Char(' ')) || (asTitle && unknown && w.text.front().isLetter()))
                add(w.text.toLower(), i, true);
            continue;
        }
        // A noun of two or three words: the first words as written, the last
        // in its dictionary form ("baking powder", "first aid kits").
        size_t joined = 0;
        for (size_t n = 3; n >= 2 && !joined; --n) {
            if (i + n > words.size())
                continue;
            bool fits = words[i + n - 1].lexicalClass == AnalyzedWord::Class::Noun;
            QStringList parts;
            for (size_t k = 0; k < n && fits; ++k) {
                fits = plain(i + k) && (k + 1 == n || nextTo(i + k));
                parts << (k + 1 == n ? nounForm(words[i + k]) : words[i + k].text.toLower());
            }
            if (fits && analyzer.knowsNounPhrase(parts.join(QLatin1Char(' ')))) {
                joined = n;
                add(parts.join(QLatin1Char(' ')), i, false);
            }
        }
        if (joined) {
            i += joined - 1;
            continue;
        }
        // A title names an activity by its verb's -ing form ("Hiring
        // meeting"), unless an object follows ("Painting the fence").
        const bool activity = asTitle && w.lexicalClass == AnalyzedWord::Class::Other && w.verbToo
            && w.text.size() >= 6 && w.text.endsWith(QLatin1String("ing"), Qt::CaseInsensitive)
            && !(nextTo(i) && beginsNounPhrase(words[i + 1].text.toLower()));
        if (activity) {
            add(w.text.toLower(), i, false);
            continue;
        }
        if (w.lexicalClass != AnalyzedWord::Class::Noun || (!w.mostlyNoun && !asTitle))
            continue;
        if (w.verbToo && nextTo(i) && beginsNounPhrase(words[i + 1].text.toLower()))
            continue;
        // After an adverb it is the verb too: "slowly fold in the flour".
        if (w.verbToo && i > 0 && nextTo(i - 1) && words[i - 1].lexicalClass == AnalyzedWord::Class::Other
            && words[i - 1].text.size() > 4 && words[i - 1].text.endsWith(QLatin1String("ly")))
            continue;
        add(nounForm(w).toLower(), i, false);
    }
    return out;
}

QStringList tagNouns(const LanguageAnalyzer& analyzer, const QString& text)
{
    QStringList out;
    for (analysis::KeywordUse& use : keywordUses(analyzer, text))
        out << std::move(use.keyword);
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
