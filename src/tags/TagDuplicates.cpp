/*
 * Finds tags that are probably one tag written differently and remembers which findings were
 * dismissed. A title is folded and cut by tokens(); key() then joins the tokens without blanks,
 * while signature() maps and sorts them, so keys ignore word boundaries and signatures ignore word
 * order. groups() feeds these strings to two union-find structures, one for spelling and one that
 * also takes stems, and turns their sets into ordered groups. similarity() applies the same
 * comparisons to a single pair. Group ids are built from the titles alone, so dismiss() can store
 * them and a later run can produce them again.
 */
#include "TagDuplicates.h"

#include "platform/Defaults.h"
#include "platform/objectstore/Fold.h"

#include <QCollator>
#include <QHash>
#include <QLocale>
#include <QTextBoundaryFinder>
#include <QVariant>

#include <algorithm>

#include <unicode/uchar.h>

namespace kovi::tags::TagDuplicates {

namespace {

// A text as user-perceived characters (grapheme clusters). Counts and suffix
// tests work on these so that a letter with a combining mark is one character.
QStringList graphemes(const QString& s)
{
    // The fast path covers ASCII, where each character is its own cluster except CR followed by
    // LF; a CR therefore sends the text to the boundary finder.
    QStringList out;
    bool simple = true;
    for (const QChar c : s)
        if (c.unicode() >= 0x80 || c == QLatin1Char('\r')) {
            simple = false;
            break;
        }
    if (simple) {
        out.reserve(s.size());
        for (const QChar c : s)
            out.append(QString(c));
        return out;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype start = 0;
    for (qsizetype pos = finder.toNextBoundary(); pos != -1; pos = finder.toNextBoundary()) {
        if (pos > start)
            out.append(s.mid(start, pos - start));
        start = pos;
    }
    return out;
}

char32_t firstCodePoint(const QString& s)
{
    if (s.isEmpty())
        return 0;
    if (s.at(0).isHighSurrogate() && s.size() > 1 && s.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(s.at(0), s.at(1));
    return s.at(0).unicode();
}

bool isLetter(const QString& ch) { return u_hasBinaryProperty(UChar32(firstCodePoint(ch)), UCHAR_ALPHABETIC); }

// Takes in characters with any numeric type, so "½" and "²" count as digits too.
bool isDigit(const QString& ch)
{
    return u_getIntPropertyValue(UChar32(firstCodePoint(ch)), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Compares cluster by cluster, so a final e with a combining mark does not match a plain e. The
// suffix is walked by UTF-16 unit and must hold one unit per character, as the ASCII suffixes here
// do.
bool endsWith(const QStringList& chars, const QString& suffix)
{
    if (chars.size() < suffix.size())
        return false;
    const qsizetype offset = chars.size() - suffix.size();
    for (qsizetype i = 0; i < suffix.size(); ++i)
        if (chars.at(offset + i) != QString(suffix.at(i)))
            return false;
    return true;
}

QString joined(const QStringList& chars, qsizetype count)
{
    QString out;
    for (qsizetype i = 0; i < count; ++i)
        out += chars.at(i);
    return out;
}

QString trimmedWhitespace(const QString& s)
{
    const QList<uint> cps = s.toUcs4();
    qsizetype begin = 0;
    qsizetype end = cps.size();
    while (begin < end && u_isUWhiteSpace(UChar32(cps.at(begin))))
        ++begin;
    while (end > begin && u_isUWhiteSpace(UChar32(cps.at(end - 1))))
        --end;
    if (begin == 0 && end == cps.size())
        return s;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(cps.constData()) + begin, end - begin);
}

QString nfc(const QString& s)
{
    for (const QChar c : s)
        if (c.unicode() >= 0x80)
            return s.normalized(QString::NormalizationForm_C);
    return s;
}

// Disjoint sets over entry indices, joined through shared strings: entries that produce the same
// string end up under one root, also through a chain of others. If entries 0 and 1 both give
// "sunset", first holds 0 for it and parent[1] becomes 0.
struct UnionFind {
    explicit UnionFind(qsizetype n)
    {
        parent.resize(n);
        for (qsizetype i = 0; i < n; ++i)
            parent[i] = int(i);
    }

    // Path halving: each visited node is pointed at its grandparent.
    int find(int i)
    {
        while (parent[i] != i) {
            parent[i] = parent[parent[i]];
            i = parent[i];
        }
        return i;
    }

    // Joins entry i with the first entry that produced s.
    void unite(int i, const QString& s)
    {
        if (s.isEmpty())
            return;
        const auto it = first.constFind(s);
        if (it == first.cend()) {
            first.insert(s, i);
            return;
        }
        const int a = find(i);
        const int b = find(it.value());
        if (a != b)
            parent[a] = b;
    }

    QList<int> parent;
    QHash<QString, int> first;
};

// One item that is not a string makes the whole list read as empty.
QStringList readStringList(const QVariant& v)
{
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList();
    if (v.typeId() != QMetaType::QVariantList)
        return {};
    QStringList out;
    for (const QVariant& item : v.toList()) {
        if (item.typeId() != QMetaType::QString)
            return {};
        out.append(item.toString());
    }
    return out;
}

} // namespace

// Without this exception "c++" and "c#" would both lose their symbols in words() and share the
// token "c".
const QList<QChar>& literalSymbols()
{
    static const QList<QChar> symbols{QLatin1Char('+'), QLatin1Char('#'), QLatin1Char('@'), QLatin1Char('$'),
                                      QLatin1Char('%')};
    return symbols;
}

const QStringList& stopWords()
{
    static const QStringList words{QStringLiteral("and"), QStringLiteral("&")};
    return words;
}

const QStringList& esEndings()
{
    static const QStringList endings{QStringLiteral("xes"), QStringLiteral("ches"), QStringLiteral("shes"),
                                     QStringLiteral("sses"), QStringLiteral("zes")};
    return endings;
}

const QStringList& stemSuffixes()
{
    // Tried in this order; not strictly longest first.
    static const QStringList suffixes{
        QStringLiteral("istically"), QStringLiteral("ization"), QStringLiteral("isation"),
        QStringLiteral("ational"),   QStringLiteral("istic"),   QStringLiteral("ically"),
        QStringLiteral("ations"),    QStringLiteral("ation"),   QStringLiteral("ative"),
        QStringLiteral("ators"),     QStringLiteral("ator"),    QStringLiteral("ated"),
        QStringLiteral("ates"),      QStringLiteral("ality"),   QStringLiteral("ments"),
        QStringLiteral("ment"),      QStringLiteral("ness"),    QStringLiteral("isms"),
        QStringLiteral("ists"),      QStringLiteral("ism"),     QStringLiteral("ist"),
        QStringLiteral("ings"),      QStringLiteral("ing"),     QStringLiteral("ical"),
        QStringLiteral("ics"),       QStringLiteral("ally"),    QStringLiteral("ful"),
        QStringLiteral("ions"),      QStringLiteral("ion"),     QStringLiteral("ive"),
        QStringLiteral("ate"),       QStringLiteral("ic"),      QStringLiteral("al"),
        QStringLiteral("ed"),        QStringLiteral("ly"),      QStringLiteral("y"),
        QStringLiteral("e"),
    };
    return suffixes;
}

QStringList words(const QString& text)
{
    QStringList out;
    QString current;
    for (const QString& ch : graphemes(text)) {
        if (ch == QLatin1String("&") || isLetter(ch) || isDigit(ch)) {
            current += ch;
        } else if (!current.isEmpty()) {
            out.append(current);
            current.clear();
        }
    }
    if (!current.isEmpty())
        out.append(current);
    return out;
}

// For "R&B" the spaced text is "r & b", and dropping the stop word leaves "r" and "b". A title
// with a literal symbol skips the splitting and gives its whole folded text, inner blanks
// included.
QStringList tokens(const QString& title)
{
    const QString folded = trimmedWhitespace(nfc(os::fold(title, os::FoldCaseDiacritics)));
    if (folded.isEmpty())
        return {};
    for (const QChar symbol : literalSymbols())
        if (folded.contains(symbol))
            return {folded};

    QString spaced = folded;
    spaced.replace(QLatin1String("&"), QLatin1String(" & "));
    const QStringList all = words(spaced);
    QStringList kept;
    for (const QString& w : all)
        if (!stopWords().contains(w))
            kept.append(w);
    // A title made only of stop words keeps them ("and" stays "and").
    return kept.isEmpty() ? all : kept;
}

// The minimum lengths, counted in clusters, keep short words whole: "cats" and "axes" stay, while
// "birds" gives "bird" and "boxes" gives "box". The result is for comparing and need not be a real
// word: "movies" and "movie" both give "movy", which is why the "ie" rule stands beside the "ies"
// rule.
QString singular(const QString& word)
{
    const QStringList chars = graphemes(word);
    const qsizetype n = chars.size();
    if (endsWith(chars, QStringLiteral("ies")) && n >= 6)
        return joined(chars, n - 3) + QLatin1Char('y');
    if (endsWith(chars, QStringLiteral("ie")) && n >= 5)
        return joined(chars, n - 2) + QLatin1Char('y');
    for (const QString& ending : esEndings()) {
        if (endsWith(chars, ending))
            return n >= 5 ? joined(chars, n - 2) : word;
    }
    // The character before the s must be a letter, so "1980s" stays as it is; "glass", "cactus"
    // and "tennis" are kept by the three exceptions.
    if (endsWith(chars, QStringLiteral("s")) && !endsWith(chars, QStringLiteral("ss"))
        && !endsWith(chars, QStringLiteral("us")) && !endsWith(chars, QStringLiteral("is")) && n >= 5
        && isLetter(chars.at(n - 2)))
        return joined(chars, n - 1);
    return word;
}

// The last token is folded before joining and the whole once more afterwards, since a token may be
// too short for singular() on its own: "sun sets" keeps "sets", but the joined "sunsets" becomes
// "sunset", the key of "Sunset".
QString key(const QString& title)
{
    QStringList t = tokens(title);
    if (t.isEmpty())
        return {};
    t.last() = singular(t.last());
    return singular(t.join(QString()));
}

QStringList keys(const QSet<QString>& titles)
{
    QStringList out;
    out.reserve(titles.size());
    for (const QString& title : titles)
        out.append(key(title));
    return out;
}

// Each pass strips the first suffix that leaves more than four characters, then starts the list
// again: "photographs", "photography" and "photographic" all end as "photograph". Every strip
// shortens the word, so the loop ends.
QString stem(const QString& word)
{
    QStringList chars = graphemes(singular(word));
    for (bool stripped = true; stripped;) {
        stripped = false;
        for (const QString& suffix : stemSuffixes()) {
            if (endsWith(chars, suffix) && chars.size() - suffix.size() > 4) {
                chars.resize(chars.size() - suffix.size());
                stripped = true;
                break;
            }
        }
    }
    // Brings British and American spellings together: "colour" becomes "color", while "hour" is
    // too short to change.
    if (endsWith(chars, QStringLiteral("our")) && chars.size() >= 6)
        return joined(chars, chars.size() - 3) + QStringLiteral("or");
    return joined(chars, chars.size());
}

// Sorting makes the result independent of word order: with singular, "Sunset Beach" and "beaches
// sunsets" both give "beach sunset".
QString signature(const QString& title, const std::function<QString(const QString&)>& fn)
{
    QStringList mapped;
    for (const QString& t : tokens(title))
        mapped.append(fn(t));
    std::sort(mapped.begin(), mapped.end(), lessByScalars);
    return mapped.join(QLatin1Char(' '));
}

// Differs from comparing by UTF-16 unit beyond U+FFFF: U+1F600 sorts after U+FF5E here, although
// its first surrogate, U+D83D, is lower.
bool lessByScalars(const QString& a, const QString& b)
{
    const QList<uint> x = nfc(a).toUcs4();
    const QList<uint> y = nfc(b).toUcs4();
    return std::lexicographical_compare(x.cbegin(), x.cend(), y.cbegin(), y.cend());
}

QList<Group> groups(const QList<Entry>& entries, const QSet<QString>& excludedTitles)
{
    const QStringList excludedKeyList = keys(excludedTitles);
    const QSet<QString> excludedKeys(excludedKeyList.cbegin(), excludedKeyList.cend());

    const qsizetype n = entries.size();
    // related receives every string that spelling receives, so each spelling set lies inside one
    // related set; the choice of kind below depends on this.
    UnionFind spelling(n); // keys and plural signatures
    UnionFind related(n);  // the same plus stem signatures
    QList<int> taken;
    for (qsizetype i = 0; i < n; ++i) {
        const QString& title = entries.at(i).title;
        const QString k = key(title);
        if (k.isEmpty() || excludedKeys.contains(k))
            continue;
        taken.append(int(i));
        // The prefixes keep plural and stem signatures apart in the hash they share inside
        // related, so equal text of different kinds is no link by itself.
        const QString plural = QStringLiteral("w:") + signature(title, singular);
        spelling.unite(int(i), k);
        spelling.unite(int(i), plural);
        related.unite(int(i), k);
        related.unite(int(i), plural);
        related.unite(int(i), QStringLiteral("s:") + signature(title, stem));
    }

    QHash<int, QList<int>> buckets;
    QList<int> roots; // first-seen order, so the result does not depend on hashing
    for (const int i : taken) {
        const int root = related.find(i);
        auto it = buckets.find(root);
        if (it == buckets.end()) {
            roots.append(root);
            it = buckets.insert(root, {});
        }
        it->append(i);
    }

    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    QHash<int, qsizetype> lengths;
    for (const int i : taken)
        lengths.insert(i, graphemes(entries.at(i).title).size());

    QList<Group> out;
    QList<qint64> totals;
    for (const int root : roots) {
        QList<int> members = buckets.value(root);
        if (members.size() < 2)
            continue;
        Group g;
        // The members were joined through related; if they also share one root in spelling, stems
        // were not needed. "Sunset" and "sunsets" give Spelling, "photography" and "photographic"
        // give Related.
        const int firstRoot = spelling.find(members.first());
        const bool oneSpelling = std::all_of(members.cbegin(), members.cend(),
                                             [&](int i) { return spelling.find(i) == firstRoot; });
        g.kind = oneSpelling ? Kind::Spelling : Kind::Related;

        std::stable_sort(members.begin(), members.end(), [&](int a, int b) {
            const Entry& x = entries.at(a);
            const Entry& y = entries.at(b);
            if (x.count != y.count)
                return x.count > y.count;
            if (lengths.value(a) != lengths.value(b))
                return lengths.value(a) < lengths.value(b);
            return collator.compare(x.title, y.title) < 0;
        });
        g.members = members;

        // The id comes from the sorted titles, not from counts or indices, so it survives
        // reordering and new counts but changes when a differently named tag joins or leaves the
        // group.
        QStringList lowered;
        qint64 total = 0;
        for (const int i : members) {
            lowered.append(entries.at(i).title.toLower());
            total += entries.at(i).count;
        }
        std::sort(lowered.begin(), lowered.end(), lessByScalars);
        g.id = lowered.join(QChar(0x0001));
        out.append(g);
        totals.append(total);
    }

    // Indices are sorted instead of the groups so that out and totals stay aligned during the
    // sort.
    QList<qsizetype> order(out.size());
    for (qsizetype i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        if (out.at(a).kind != out.at(b).kind)
            return out.at(a).kind == Kind::Spelling;
        if (totals.at(a) != totals.at(b))
            return totals.at(a) > totals.at(b);
        return lessByScalars(out.at(a).id, out.at(b).id);
    });
    QList<Group> sorted;
    sorted.reserve(out.size());
    for (const qsizetype i : order)
        sorted.append(out.at(i));
    return sorted;
}

// The tests run from strictest to loosest and the first hit decides. The last one compares tokens
// without singular or stem: "red car" and "red house" share "red" and give 1.
int similarity(const QString& a, const QString& b)
{
    if (key(a) == key(b))
        return 3;
    if (signature(a, singular) == signature(b, singular))
        return 3;
    if (signature(a, stem) == signature(b, stem))
        return 2;
    const QStringList ta = tokens(a);
    const QStringList tb = tokens(b);
    for (const QString& t : ta)
        if (tb.contains(t))
            return 1;
    return 0;
}

QSet<QString> dismissed(const Defaults& defaults)
{
    const QStringList ids = readStringList(defaults.value(SettingsKey::TagDuplicatesDismissed));
    return QSet<QString>(ids.cbegin(), ids.cend());
}

// The id is added to the value read inside the same update, so ids stored earlier are kept. A
// stored value that does not read as a list of strings counts as empty and is replaced.
void dismiss(const QString& groupID, Defaults& defaults)
{
    defaults.update(SettingsKey::TagDuplicatesDismissed, [&](const QVariant& stored) -> QVariant {
        const QStringList current = readStringList(stored);
        QSet<QString> ids(current.cbegin(), current.cend());
        ids.insert(groupID);
        QStringList list(ids.cbegin(), ids.cend());
        std::sort(list.begin(), list.end(), lessByScalars);
        return list;
    });
}

} // namespace kovi::tags::TagDuplicates
