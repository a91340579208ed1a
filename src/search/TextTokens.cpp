#include "TextTokens.h"

#include "SearchToken.h"
#include "analysis/CodeText.h"
#include "analysis/TagSuggestions.h"
#include "analysis/TextKeywords.h"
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

bool counts(const QString& lower);

// Words before a verb: its subject ("it slides in") or an adverb that
// stands before verbs ("still works").
bool comesBeforeAVerb(const QString& lower)
{
    static const QSet<QString> words = {
        QStringLiteral("i"),      QStringLiteral("you"),    QStringLiteral("he"),      QStringLiteral("she"),
        QStringLiteral("it"),     QStringLiteral("we"),     QStringLiteral("they"),    QStringLiteral("still"),
        QStringLiteral("never"),  QStringLiteral("always"), QStringLiteral("often"),   QStringLiteral("usually"),
        QStringLiteral("rarely"), QStringLiteral("seldom"), QStringLiteral("already"), QStringLiteral("also"),
        QStringLiteral("just"),   QStringLiteral("really"), QStringLiteral("barely"),  QStringLiteral("hardly"),
        QStringLiteral("not"),    QStringLiteral("please")};
    return words.contains(lower);
}

// Words after a verb's -s form but not after a plural noun ("lasts two
// days", "slides into"; not "trees are").
bool followsAVerb(const QString& lower)
{
    static const QSet<QString> words = {
        QStringLiteral("into"),  QStringLiteral("onto"),  QStringLiteral("in"),    QStringLiteral("on"),
        QStringLiteral("for"),   QStringLiteral("up"),    QStringLiteral("down"),  QStringLiteral("out"),
        QStringLiteral("off"),   QStringLiteral("away"),  QStringLiteral("well"),  QStringLiteral("fine"),
        QStringLiteral("about"), QStringLiteral("over"),  QStringLiteral("through"), QStringLiteral("until"),
        QStringLiteral("shut"),  QStringLiteral("open"),  QStringLiteral("too"),   QStringLiteral("again")};
    return words.contains(lower) || counts(lower) || (lower.size() > 4 && lower.endsWith(QLatin1String("ly")));
}

// Object pronouns: a word before one is its verb ("dimple it").
bool isObjectPronoun(const QString& lower)
{
    static const QSet<QString> words = {QStringLiteral("it"), QStringLiteral("them"), QStringLiteral("him"),
                                        QStringLiteral("me"), QStringLiteral("us")};
    return words.contains(lower);
}

// A word that counts what follows it: a numeral ("3", "2.5", "½"), a number
// word, "half", "per".
bool counts(const QString& lower)
{
    static const QSet<QString> words = {
        QStringLiteral("one"),     QStringLiteral("two"),    QStringLiteral("three"),  QStringLiteral("four"),
        QStringLiteral("five"),    QStringLiteral("six"),    QStringLiteral("seven"),  QStringLiteral("eight"),
        QStringLiteral("nine"),    QStringLiteral("ten"),    QStringLiteral("eleven"), QStringLiteral("twelve"),
        QStringLiteral("twenty"),  QStringLiteral("thirty"), QStringLiteral("forty"),  QStringLiteral("fifty"),
        QStringLiteral("hundred"), QStringLiteral("thousand"), QStringLiteral("half"), QStringLiteral("per"),
        QStringLiteral("few"),     QStringLiteral("several"), QStringLiteral("dozen"), QStringLiteral("couple")};
    if (words.contains(lower))
        return true;
    static const QRegularExpression numeral(QStringLiteral(u"^[\\d.,/½¼¾⅓⅔⅛-]*\\d[\\d.,/½¼¾⅓⅔⅛-]*$|^[½¼¾⅓⅔⅛]$"));
    return numeral.match(lower).hasMatch();
}

// What follows a sign's verb: "STORE IN", "KEEP OUT", "KEEP AWAY".
bool signParticle(const QString& lower)
{
    static const QSet<QString> words = {QStringLiteral("in"),    QStringLiteral("out"),   QStringLiteral("off"),
                                        QStringLiteral("away"),  QStringLiteral("below"), QStringLiteral("above"),
                                        QStringLiteral("under"), QStringLiteral("back"),  QStringLiteral("clear")};
    return words.contains(lower);
}

// Idioms the dictionary does not list, whose nouns name nothing.
bool isIdiom(const QString& phrase)
{
    static const QSet<QString> phrases = {QStringLiteral("out of the box"), QStringLiteral("out of the blue"),
                                          QStringLiteral("on the go"),      QStringLiteral("in the long run"),
                                          QStringLiteral("at the front"),   QStringLiteral("at the back"),
                                          QStringLiteral("to the front"),   QStringLiteral("up front")};
    return phrases.contains(phrase);
}

// A plural the dictionary lists with senses of its own ("things",
// "glasses"): its singular. Empty for any other word.
QString listedPluralsSingular(const AnalyzedWord& w)
{
    const QString lower = w.text.toLower();
    if (w.lemma != lower)
        return {};
    for (const QString& form : w.forms) {
        const bool plural = lower == form + QLatin1Char('s') || lower == form + QLatin1String("es")
            || (form.endsWith(QLatin1Char('y')) && lower == form.chopped(1) + QLatin1String("ies"))
            || (form.endsWith(QLatin1String("man")) && lower == form.chopped(3) + QLatin1String("men"));
        if (plural)
            return form;
    }
    return {};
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
    const auto lowerAt = [&](size_t i) { return i < words.size() ? words[i].text.toLower() : QString(); };
    // Counted: a number just before the word or before an adjective in
    // front of it ("two heaped tablespoons"), or "a" before the word and
    // "of" after it ("a cup of flour").
    const auto counted = [&](size_t i, size_t last) {
        if (i > 0 && nextTo(i - 1) && counts(lowerAt(i - 1)))
            return true;
        if (i > 1 && nextTo(i - 2) && nextTo(i - 1) && words[i - 1].lexicalClass == AnalyzedWord::Class::Other
            && !words[i - 1].functionWord && counts(lowerAt(i - 2)))
            return true;
        const QString before = i > 0 && nextTo(i - 1) ? lowerAt(i - 1) : QString();
        return (before == QLatin1String("a") || before == QLatin1String("an")) && nextTo(last)
            && lowerAt(last + 1) == QLatin1String("of");
    };
    // The opening sentence: up to the first line break or end mark.
    qsizetype opening = 0;
    while (opening < prose.size() && prose.at(opening).isSpace())
        ++opening;
    for (; opening < prose.size(); ++opening) {
        const QChar c = prose.at(opening);
        if (c == QLatin1Char('\n')
            || (QStringView(u".!?").contains(c) && (opening + 1 == prose.size() || prose.at(opening + 1).isSpace())))
            break;
    }

    // Where a sentence or a line begins.
    const auto beginsSentence = [&](size_t i) {
        for (qsizetype at = spans[i].first - 1; at >= 0; --at) {
            const QChar c = prose.at(at);
            if (c == QLatin1Char('\n') || QStringView(u".!?").contains(c))
                return true;
            if (!c.isSpace())
                return false;
        }
        return spans[i].first >= 0;
    };
    const auto inCapitals = [&](size_t i) {
        const QString& t = words[i].text;
        return t.size() >= 2 && t.toUpper() == t && t.toLower() != t;
    };
    // After an article (or an article and a noun: "an apple crumble") and
    // before no noun, a word is a noun even where it is more often a verb
    // or an adjective ("a novel", "the move").
    const auto readAsNoun = [&](size_t i) {
        const auto article = [&](size_t k) { return nextTo(k) && beginsNounPhrase(lowerAt(k)); };
        const bool after = (i > 0 && article(i - 1))
            || (i > 1 && article(i - 2) && nextTo(i - 1) && words[i - 1].lexicalClass == AnalyzedWord::Class::Noun);
        return after && !(nextTo(i) && words[i + 1].lexicalClass == AnalyzedWord::Class::Noun);
    };
    // Words the text names in its opening sentence that only a second use
    // makes keywords: nouns read so by their article, and words no
    // dictionary knows ("earbuds"), each with its uses and its first.
    struct Pending {
        int count = 0;
        size_t first = 0;
        bool opening = false;
    };
    QHash<QString, Pending> pending;
    QStringList pendingOrder;
    const auto note = [&](const QString& keyword, size_t i) {
        auto it = pending.find(keyword);
        if (it == pending.end()) {
            it = pending.insert(keyword, {0, i, spans[i].first >= 0 && spans[i].first < opening});
            pendingOrder << keyword;
        }
        ++it->count;
    };

    QHash<QString, qsizetype> index;
    const auto add = [&](QString keyword, size_t at, bool name, QString singular = QString()) {
        if (!analysis::isUsableTagWord(keyword))
            return;
        if (const auto it = index.constFind(keyword); it != index.constEnd()) {
            ++out[*it].count;
            return;
        }
        index.insert(keyword, out.size());
        const int usage = name ? 0 : analyzer.nounUsage(keyword);
        // A word that only qualifies the next ("an apple crumble") is not
        // what the opening sentence names.
        const bool qualifies = nextTo(at) && !words[at + 1].functionWord && words[at + 1].lemma == lowerAt(at + 1)
            && (words[at + 1].lexicalClass == AnalyzedWord::Class::Noun || words[at + 1].verbToo);
        const bool inOpening = !asTitle && spans[at].first >= 0 && spans[at].first < opening && !qualifies;
        out.append({std::move(keyword), 1, int(at), usage, name, std::move(singular), inOpening});
    };
    for (size_t i = 0; i < words.size(); ++i) {
        const AnalyzedWord& w = words[i];
        if (asTitle && (spans[i].first < 0 || spans[i].first >= titleLength))
            break;
        // An idiom names nothing: a phrase that begins with a preposition
        // and reads as an adverb or adjective ("by heart", "in front", "out
        // of the box").
        size_t idiom = 0;
        for (size_t n = 4; n >= 2 && !idiom; --n) {
            if (i + n > words.size())
                continue;
            QStringList parts;
            bool fits = true;
            for (size_t k = 0; k < n && fits; ++k) {
                fits = (k > 0 || w.functionWord) && !words[i + k].partOfName
                    && words[i + k].lexicalClass != AnalyzedWord::Class::Name && (k + 1 == n || nextTo(i + k));
                parts << lowerAt(i + k);
            }
            const QString phrase = parts.join(QLatin1Char(' '));
            if (fits && (isIdiom(phrase) || analyzer.knowsIdiom(phrase)))
                idiom = n;
        }
        if (idiom) {
            i += idiom - 1;
            continue;
        }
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
        if (unknown && !asTitle) {
            static const QRegularExpression lowerWord(QStringLiteral(u"^[a-zß-öø-ÿ]{4,}$"));
            QString lower = w.text;
            if (lowerWord.match(lower).hasMatch()) {
                // Its plural, by the commonest rule.
                if (lower.endsWith(QLatin1Char('s')) && !lower.endsWith(QLatin1String("ss"))
                    && !lower.endsWith(QLatin1String("us")) && !lower.endsWith(QLatin1String("is")))
                    lower.chop(1);
                note(lower, i);
            }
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
            const QString phrase = parts.join(QLatin1Char(' '));
            if (fits && analyzer.knowsNounPhrase(phrase)) {
                joined = n;
                if (!analyzer.namesUnit(phrase, counted(i, i + n - 1)))
                    add(phrase, i, false);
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
        // A verb the dictionary has no noun of may name a dish or a thing
        // all the same: "a crumble", "the bake".
        const bool verbOnly = w.lexicalClass == AnalyzedWord::Class::Other && w.verbToo && w.lemma.size() >= 4
            && !w.lemma.endsWith(QLatin1String("est"));
        if (!asTitle && (verbOnly || (w.lexicalClass == AnalyzedWord::Class::Noun && !w.mostlyNoun))) {
            const QString noun = nounForm(w).toLower();
            if (pending.contains(noun) || readAsNoun(i))
                note(noun, i);
            continue;
        }
        if (w.lexicalClass != AnalyzedWord::Class::Noun)
            continue;
        // A sign's capitals are no title's: a word in them that is more
        // often a verb or an adjective is that ("KEEP CLEAR", "WET PAINT").
        if (asTitle && !w.mostlyNoun && inCapitals(i) && !readAsNoun(i))
            continue;
        // A line of a sign that begins with a verb: "STORE IN A COOL PLACE".
        if (w.verbToo && inCapitals(i) && beginsSentence(i) && nextTo(i) && inCapitals(i + 1)
            && (signParticle(lowerAt(i + 1)) || (!words[i + 1].functionWord && !words[i + 1].mostlyNoun)))
            continue;
        if (w.verbToo && nextTo(i) && (beginsNounPhrase(lowerAt(i + 1)) || isObjectPronoun(lowerAt(i + 1))))
            continue;
        // After its subject or an adverb of its own it is the verb: "it
        // slides in", "still works".
        if (w.verbToo && i > 0 && nextTo(i - 1) && comesBeforeAVerb(lowerAt(i - 1)))
            continue;
        // An -s form after a noun and its article, before what follows a
        // verb, is the verb: "the battery lasts two days".
        const QString lower = lowerAt(i);
        if (w.verbToo && lower != w.lemma && lower.endsWith(QLatin1Char('s')) && i > 1 && nextTo(i - 1)
            && words[i - 1].lexicalClass == AnalyzedWord::Class::Noun && words[i - 1].lemma == lowerAt(i - 1)
            && nextTo(i - 2) && beginsNounPhrase(lowerAt(i - 2)) && nextTo(i) && followsAVerb(lowerAt(i + 1)))
            continue;
        const QString noun = nounForm(w).toLower();
        // A unit counts or measures; a number of stars is a rating.
        if (analyzer.namesUnit(noun, counted(i, i)) || (noun == QLatin1String("star") && counted(i, i)))
            continue;
        // An activity's times: "opening hours", "visiting times".
        if (w.verbToo && lower.endsWith(QLatin1String("ing")) && nextTo(i)
            && words[i + 1].lexicalClass == AnalyzedWord::Class::Noun
            && (analyzer.namesUnit(nounForm(words[i + 1]).toLower(), false)
                || analysis::saysNothing(nounForm(words[i + 1]).toLower())))
            continue;
        // After an adverb it is the verb too: "slowly fold in the flour".
        if (w.verbToo && i > 0 && nextTo(i - 1) && words[i - 1].lexicalClass == AnalyzedWord::Class::Other
            && words[i - 1].text.size() > 4 && words[i - 1].text.endsWith(QLatin1String("ly")))
            continue;
        add(noun, i, false, listedPluralsSingular(w));
    }
    for (const QString& keyword : pendingOrder) {
        const Pending& p = pending[keyword];
        if (!p.opening || p.count < 2 || index.contains(keyword))
            continue;
        add(keyword, p.first, false);
        out.back().count = p.count;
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
