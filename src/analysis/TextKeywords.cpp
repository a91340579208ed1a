#include "TextKeywords.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace kovi::analysis {

namespace {

using RE = QRegularExpression;

const RE& headerLine()
{
    static const RE re(QStringLiteral(R"(^\s*(subject|from|to|date|sent|cc|bcc|reply-to)\s*:(.*)$)"),
                       RE::CaseInsensitiveOption);
    return re;
}

// A closing that ends the letter: what follows is the sender's name.
const RE& signOffLine()
{
    static const RE re(QStringLiteral(
        R"re(^\s*(?:(?:(?:best|kind|warm|warmest|many)\s+)?(?:regards|wishes|thanks|cheers|best|sincerely))re"
        R"re(|yours(?:\s+(?:truly|sincerely|faithfully))?|all the best|love|thank you)\s*[,.!]?\s*$)re"),
        RE::CaseInsensitiveOption);
    return re;
}

// The greeting a letter opens with, to its comma: "Hi Tom,", "Dear Ms
// Klein,", "Hello darling,", or a line of a name or two and a comma.
const RE& greeting()
{
    static const RE re(QStringLiteral(
        R"re(^\s*(?:(?:hi|hello|hey|hiya|dear|dearest|greetings|good\s+(?:morning|afternoon|evening))(?=[\s,!:]|$)[^,;:.!?\n]{0,40}[,!:]?)re"
        R"re(|[^\s,;:.!?]+(?:[ \t]+[^\s,;:.!?]+){0,2}\s*,\s*$))re"),
        RE::CaseInsensitiveOption);
    return re;
}

// A line of thanks, as a letter ends: "Thank you for shopping with us!"
const RE& thanksLine()
{
    static const RE re(QStringLiteral(R"(^\s*(?:many\s+)?(?:thanks|thank\s+you)\b[^.!?\n]*[.!]*\s*$)"),
                       RE::CaseInsensitiveOption);
    return re;
}

// The lines of a text from begin on: [begin, end) of each.
QList<std::pair<qsizetype, qsizetype>> linesOf(const QString& text, qsizetype begin)
{
    QList<std::pair<qsizetype, qsizetype>> out;
    while (begin < text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), begin);
        if (end < 0)
            end = text.size();
        out.append({begin, end});
        begin = end + 1;
    }
    return out;
}

void blank(QString& text, qsizetype from, qsizetype to)
{
    for (qsizetype i = from; i < to; ++i)
        if (text.at(i) != QLatin1Char('\n'))
            text[i] = QLatin1Char(' ');
}

} // namespace

QString withoutMailHeaders(const QString& text, QString* subject)
{
    struct Line {
        qsizetype begin, end;
        QString key, value;
    };
    QList<Line> headers;
    QSet<QString> keys;
    qsizetype firstFilled = -1;
    bool subjectFirst = false;
    for (qsizetype begin = 0; begin <= text.size();) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), begin);
        if (end < 0)
            end = text.size();
        const QStringView line = QStringView(text).sliced(begin, end - begin);
        const QRegularExpressionMatch m = headerLine().match(line);
        if (m.hasMatch()) {
            headers.append({begin, end, m.captured(1).toLower(), m.captured(2).trimmed()});
            keys.insert(headers.back().key);
        }
        if (firstFilled < 0 && !line.trimmed().isEmpty()) {
            firstFilled = begin;
            subjectFirst = m.hasMatch() && headers.back().key == QLatin1String("subject");
        }
        begin = end + 1;
    }
    const auto lineAt = [&](const std::pair<qsizetype, qsizetype>& l) {
        return QStringView(text).sliced(l.first, l.second - l.first);
    };
    // Two kinds of header line, or a text that begins with its subject; or
    // a letter without headers: a greeting on a line of its own above the
    // text, and a sign-off.
    if (keys.size() < 2 && !subjectFirst) {
        const auto lines = linesOf(text, 0);
        const auto first = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return !lineAt(l).trimmed().isEmpty(); });
        const auto greets = [&](QStringView line) {
            const QRegularExpressionMatch m = greeting().match(line);
            return m.hasMatch() && line.sliced(m.capturedLength()).trimmed().isEmpty();
        };
        const bool letter = first != lines.end() && first + 1 != lines.end() && greets(lineAt(*first))
            && std::any_of(first + 1, lines.end(), [&](const auto& l) { return signOffLine().match(lineAt(l)).hasMatch(); });
        if (!letter)
            return text;
    }
    QString out = text;
    QStringList subjects;
    for (const Line& h : headers) {
        blank(out, h.begin, h.end);
        if (h.key == QLatin1String("subject")) {
            static const RE replyMarks(QStringLiteral(R"(^(?:\s*(?:re|fwd?|aw|wg)\s*:\s*)+)"), RE::CaseInsensitiveOption);
            subjects << QString(h.value).remove(replyMarks).trimmed();
        }
    }
    if (subject)
        *subject = subjects.join(QLatin1Char('\n'));
    const qsizetype bodyFrom = headers.isEmpty() ? 0 : headers.back().end;
    const auto lines = linesOf(out, bodyFrom);
    const auto filled = [&](const auto& l) { return !QStringView(out).sliced(l.first, l.second - l.first).trimmed().isEmpty(); };
    // The greeting: it names whom the letter is to, not what it is about.
    const auto first = std::find_if(lines.begin(), lines.end(), filled);
    if (first != lines.end()) {
        const QRegularExpressionMatch m = greeting().match(lineAt(*first));
        if (m.hasMatch() && m.capturedLength() > 0) {
            const qsizetype to = first->first + m.capturedLength();
            blank(out, first->first, to);
            // The text after it begins a line of its own, not an indented one.
            if (to < first->second)
                out[to - 1] = QLatin1Char('\n');
        }
    }
    // The sign-off and the name under it, and a line of thanks just above
    // them or above the few words of a signature at the end.
    auto end = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return signOffLine().match(lineAt(l)).hasMatch(); });
    if (end != lines.end())
        blank(out, end->first, out.size());
    const auto signature = [&](QStringView line) {
        return splitIntoWords(line.toString()).size() <= 4 && !QStringView(u".!?").contains(line.trimmed().back());
    };
    int signatureLines = 0;
    for (auto it = end; it != lines.begin();) {
        --it;
        if (!filled(*it))
            continue;
        if (it == first)
            break;
        if (thanksLine().match(lineAt(*it)).hasMatch()) {
            blank(out, it->first, end == lines.end() ? out.size() : it->second);
            break;
        }
        if (end != lines.end() || !signature(lineAt(*it)) || ++signatureLines > 2)
            break;
    }
    return out;
}

QString headingOf(const QString& text)
{
    // Only the first line and whether text follows it: a recognised page
    // may be long.
    const QString trimmed = text.trimmed();
    const qsizetype end = trimmed.indexOf(QLatin1Char('\n'));
    if (end < 0 || QStringView(trimmed).sliced(end).trimmed().isEmpty())
        return {};
    QString first = trimmed.left(end).trimmed();
    static const RE marks(QStringLiteral(R"(^#{1,6}\s+)"));
    first.remove(marks);
    // The first item of a list is no heading.
    static const RE item(QStringLiteral(R"(^(?:[-*•+]|\[[ xX]?\]|\d+[.)])\s)"));
    if (item.match(first).hasMatch())
        return {};
    const qsizetype words = splitIntoWords(first).size();
    if (words == 0 || words > 6 || QStringView(u".!?,;:").contains(first.back()))
        return {};
    return first;
}

bool saysNothing(const QString& keyword)
{
    static const QSet<QString> words = [] {
        QSet<QString> s;
        for (const char* w :
             {// dates and times
              "date", "day", "days", "week", "weekend", "weekday", "month", "year", "time", "times", "today",
              "morning", "afternoon", "evening", "night", "noon", "midnight", "hour", "minute", "second", "moment",
              "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday", "mon", "tue", "wed",
              "thu", "fri", "sat", "sun", "january", "february", "march", "april", "june", "july", "august",
              "september", "october", "november", "december", "jan", "feb", "mar", "apr", "jun", "jul", "aug",
              "sep", "sept", "oct", "nov", "dec",
              // measures
              "number", "amount", "half", "quarter", "degree", "gram", "kilogram", "kilo", "litre", "liter",
              "millilitre", "percent", "tsp", "tbsp", "teaspoon", "tablespoon",
              // words every text has
              "thing", "stuff", "item", "work", "ingredient", "need", "needs", "people", "person", "someone", "place",
              "way", "lot", "bit", "kind", "sort", "type", "part", "piece", "side", "end", "start", "point",
              "case", "fact", "list", "note", "idea", "question", "problem", "subject", "reply", "regards",
              "thanks", "hello", "dear", "attachment", "detail", "information", "info", "update", "issue", "minutes",
              "hours", "seconds"})
            s.insert(QString::fromLatin1(w));
        return s;
    }();
    return words.contains(keyword);
}

QStringList chooseKeywords(const TextAnalysis& analysis, const QString& title, const QString& text, int count)
{
    struct Candidate {
        KeywordUse use;
        bool inTitle = false;
        double score = 0;
    };
    QList<Candidate> candidates;
    QHash<QString, qsizetype> index;
    const auto nothing = [](const KeywordUse& use) {
        return saysNothing(use.keyword) || (!use.singular.isEmpty() && saysNothing(use.singular));
    };
    for (KeywordUse& use : analysis.titleKeywordUses(title, text)) {
        if (nothing(use) || index.contains(use.keyword))
            continue;
        index.insert(use.keyword, candidates.size());
        use.count = 0; // the title's words count as the title's
        use.first = 0;
        candidates.append({std::move(use), true});
    }
    for (KeywordUse& use : analysis.keywordUses(text)) {
        if (nothing(use))
            continue;
        if (const auto it = index.constFind(use.keyword); it != index.constEnd()) {
            candidates[*it].use.count += use.count;
            candidates[*it].use.opening = use.opening;
            continue;
        }
        index.insert(use.keyword, candidates.size());
        candidates.append({std::move(use), false});
    }
    // What the opening sentence names first (of its first two keywords)
    // and the text names again is what the text is about.
    QList<const Candidate*> opening;
    for (const Candidate& c : candidates)
        if (!c.inTitle && c.use.opening)
            opening << &c;
    std::stable_sort(opening.begin(), opening.end(), [](const Candidate* a, const Candidate* b) { return a->use.first < b->use.first; });
    QSet<QString> subjects;
    for (qsizetype k = 0; k < std::min<qsizetype>(opening.size(), 2); ++k)
        if (opening[k]->use.count >= 2)
            subjects.insert(opening[k]->use.keyword);
    // Title first, then that subject; then repeats and rarity, then the
    // order of the text.
    const double n = double(std::max<qsizetype>(candidates.size(), 1));
    for (qsizetype order = 0; order < candidates.size(); ++order) {
        Candidate& c = candidates[order];
        // Sense counts of a few are noise: rare is rare, whether 0 or 2.
        const double rarity = c.use.usage < 0 ? 0.5 : 1.0 / (1.0 + std::log1p(double(c.use.usage) / 4.0));
        const double repeats = 1.5 * std::log1p(double(std::max(c.use.count, 0)));
        const bool subject = subjects.contains(c.use.keyword);
        c.score = (c.inTitle ? 3.0 : 0.0) + (subject ? 2.0 : 0.0) + repeats + rarity + 0.5 * (1.0 - double(order) / n);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    QStringList out;
    for (const Candidate& c : candidates) {
        if (out.size() == count)
            break;
        out << c.use.keyword;
    }
    return out;
}

} // namespace kovi::analysis
