/*
 * Pulls titles, images, descriptions and icon links out of HTML text, and icon addresses out of a
 * web app manifest, without building a document tree. The tag lookups fill a Scan with what they
 * want and hand it to runScan, which walks the text once and passes the attributes of meta and
 * link tags to the offer and collect functions. What a Scan finds is held as views into the text,
 * so the text must stay alive and unchanged until the values are copied out. The embed image and
 * the first paragraph are found by separate, simpler searches.
 */
#include "PageMetadata.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBoundaryFinder>

#include <algorithm>

#include <vector>

namespace kovi::web {

namespace {

constexpr int kDescriptionLimit = 500;
using LinkPreview::DeclaredIcons;
using LinkPreview::kMaxDeclaredIcons;

// Only A to Z change; letters outside ASCII never fold into a tag name.
inline char16_t lowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

// Whether text at pos starts with the lower-case ASCII word, ignoring case.
bool startsWithAt(QStringView text, qsizetype pos, QLatin1StringView word)
{
    // A word that would run past the end is simply no match, so callers may probe near the end of
    // the text.
    if (pos < 0 || pos + word.size() > text.size())
        return false;
    for (qsizetype i = 0; i < word.size(); ++i)
        if (lowerAscii(text[pos + i].unicode()) != char16_t(word[i].unicode()))
            return false;
    return true;
}

bool equalsIgnoringCase(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool equalsIgnoringCase(QStringView a, QLatin1StringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

inline bool isSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }

// Name and value are views into the scanned text. An attribute without "=" has an empty value and
// is not quoted. offerMeta and offerIcon skip unquoted attributes, while collectIcon takes both
// kinds.
struct Attribute {
    QStringView name;
    QStringView value;
    bool quoted = false;
};

// Attributes of the tag whose name ends at from, up to end (its first '>').
// A quoted value runs to its own closing quote, so "Don't stop" stays whole;
// a value whose quote does not close before the tag ends runs to the tag end.
void parseAttributes(QStringView text, qsizetype from, qsizetype end, std::vector<Attribute>& out)
{
    out.clear();
    qsizetype i = from;
    while (i < end) {
        // A slash separates like a space, so the "/" of a self-closing tag does not become an
        // attribute.
        while (i < end && (isSpace(text[i].unicode()) || text[i] == u'/'))
            ++i;
        const qsizetype nameStart = i;
        while (i < end && !isSpace(text[i].unicode()) && text[i] != u'=' && text[i] != u'/')
            ++i;
        // There is no name at a stray "=" or at the end of the tag; stepping over one character
        // keeps the loop moving.
        if (i == nameStart) {
            ++i;
            continue;
        }
        Attribute a;
        a.name = text.sliced(nameStart, i - nameStart);
        // j looks ahead for "=" while i stays behind the name. If none follows, the attribute has
        // no value and the next round starts at the spaces.
        qsizetype j = i;
        while (j < end && isSpace(text[j].unicode()))
            ++j;
        if (j < end && text[j] == u'=') {
            ++j;
            while (j < end && isSpace(text[j].unicode()))
                ++j;
            if (j < end && (text[j] == u'"' || text[j] == u'\'')) {
                const QChar quote = text[j];
                const qsizetype valueStart = j + 1;
                qsizetype k = valueStart;
                while (k < end && text[k] != quote)
                    ++k;
                a.value = text.sliced(valueStart, k - valueStart);
                a.quoted = true;
                i = k < end ? k + 1 : end;
            } else {
                const qsizetype valueStart = j;
                // An unquoted value ends only at white space, so the slashes in href=/a/b.png stay
                // part of it.
                while (j < end && !isSpace(text[j].unicode()))
                    ++j;
                a.value = text.sliced(valueStart, j - valueStart);
                i = j;
            }
        }
        out.push_back(a);
    }
}

// The tag name at '<' + 1 when it is exactly name (followed by a space, '/', '>' or the end).
bool tagNameIs(QStringView text, qsizetype lt, QLatin1StringView name)
{
    if (!startsWithAt(text, lt + 1, name))
        return false;
    const qsizetype after = lt + 1 + name.size();
    if (after >= text.size())
        return true;
    // The character after the name decides: "<metadata" starts with "meta" but goes on with "d",
    // so it is not a meta tag.
    const char16_t c = text[after].unicode();
    return isSpace(c) || c == u'/' || c == u'>';
}

// One found value, remembering whether its key attribute stood before the
// value attribute; a key-first match anywhere wins over a value-first one.
struct Found {
    std::optional<QStringView> keyFirst;
    std::optional<QStringView> valueFirst;
    std::optional<QStringView> best() const { return keyFirst ? keyFirst : valueFirst; }
    // A value-first match is not complete, because a key-first one later in the text would still
    // replace it in best().
    bool complete() const { return keyFirst.has_value(); }
    void offer(QStringView value, bool isKeyFirst)
    {
        auto& slot = isKeyFirst ? keyFirst : valueFirst;
        // The first value offered to a slot stays; later tags cannot overwrite it.
        if (!slot)
            slot = value;
    }
};

// One meta tag to look for, with its answer. The key is compared without regard to case, and
// offerMeta fills found during the scan.
struct MetaQuery {
    QLatin1StringView keyAttribute; // "property" or "name"
    QString key;
    Found found;
};

// What one run should look for and where the answers go. The queries and the declared icons belong
// to the caller and must outlive the run, since only pointers are kept here.
struct Scan {
    std::vector<MetaQuery*> metas;
    bool wantIcon = false;
    Found icon;
    DeclaredIcons* declared = nullptr; // every icon link, to the end of the text
    bool wantTitle = false;
    std::optional<QStringView> title;
};

void offerMeta(const std::vector<Attribute>& attrs, Scan& scan)
{
    qsizetype contentIndex = -1;
    for (qsizetype i = 0; i < qsizetype(attrs.size()); ++i) {
        // The first quoted, non-empty content attribute is the tag's value; a tag without one
        // answers no query.
        if (attrs[i].quoted && !attrs[i].value.isEmpty() && equalsIgnoringCase(attrs[i].name, u"content")) {
            contentIndex = i;
            break;
        }
    }
    if (contentIndex < 0)
        return;
    for (MetaQuery* q : scan.metas) {
        if (q->found.complete())
            continue;
        for (qsizetype i = 0; i < qsizetype(attrs.size()); ++i) {
            const Attribute& a = attrs[i];
            if (a.quoted && equalsIgnoringCase(a.name, q->keyAttribute) && equalsIgnoringCase(a.value, q->key)) {
                // In property="og:title" content="A" the key is at 0 and the content at 1, so the
                // value counts as key-first; with the two swapped it counts as value-first.
                q->found.offer(attrs[contentIndex].value, i < contentIndex);
                break;
            }
        }
    }
}

void offerIcon(const std::vector<Attribute>& attrs, Scan& scan)
{
    qsizetype rel = -1, href = -1;
    for (qsizetype i = 0; i < qsizetype(attrs.size()); ++i) {
        const Attribute& a = attrs[i];
        if (!a.quoted)
            continue;
        // Any rel that contains "icon" matches, so "shortcut icon" and "apple-touch-icon" both
        // count here. collectIcon compares whole tokens instead and tells them apart.
        if (rel < 0 && equalsIgnoringCase(a.name, u"rel") && a.value.contains(u"icon", Qt::CaseInsensitive))
            rel = i;
        else if (href < 0 && equalsIgnoringCase(a.name, u"href") && !a.value.isEmpty())
            href = i;
    }
    if (rel >= 0 && href >= 0)
        scan.icon.offer(attrs[href].value, rel < href);
}

// The link's rel tokens and href, quoted or not, into the declared icons.
void collectIcon(const std::vector<Attribute>& attrs, DeclaredIcons& declared)
{
    std::optional<QStringView> rel, href;
    for (const Attribute& a : attrs) {
        if (!rel && equalsIgnoringCase(a.name, u"rel"))
            rel = a.value;
        else if (!href && equalsIgnoringCase(a.name, u"href") && !a.value.trimmed().isEmpty())
            href = a.value.trimmed();
    }
    if (!rel || !href)
        return;
    // The first token that is known decides and ends the function, so a link is filed once: for
    // "shortcut icon" the first token is passed over and the second files it under icons.
    for (QStringView token : rel->split(u' ', Qt::SkipEmptyParts)) {
        auto add = [&](std::vector<QString>& list) {
            // The cap holds for each list on its own; icons beyond it are dropped without notice,
            // in page order.
            if (list.size() < size_t(kMaxDeclaredIcons))
                list.push_back(decodeHTMLEntities(href->toString()));
        };
        if (equalsIgnoringCase(token, u"icon"))
            return add(declared.icons);
        if (equalsIgnoringCase(token, u"apple-touch-icon") || equalsIgnoringCase(token, u"apple-touch-icon-precomposed"))
            return add(declared.touchIcons);
        if (equalsIgnoringCase(token, u"manifest")) {
            // The first manifest declared wins.
            if (!declared.manifest)
                declared.manifest = decodeHTMLEntities(href->toString());
            return;
        }
    }
}

bool scanDone(const Scan& scan)
{
    if (scan.declared)
        return false;
    // One wanted tag that is missing, or present only value-first, keeps the scan going to the end
    // of the text, so the early stop helps only pages that have everything asked for.
    for (const MetaQuery* q : scan.metas)
        if (!q->found.complete())
            return false;
    return (!scan.wantIcon || scan.icon.complete()) && (!scan.wantTitle || scan.title);
}

// One pass over the text. Each '<' is looked at once; a tag's attributes are
// read once, and any '<' inside a tag already read is skipped, so the cost is
// linear in the length of the text.
void runScan(QStringView text, Scan& scan)
{
    std::vector<Attribute> attrs;
    qsizetype readUntil = 0; // the end of the last tag whose attributes were read
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && !scanDone(scan)) {
        const qsizetype lt = text.indexOf(u'<', i);
        if (lt < 0)
            break;
        i = lt + 1;
        if (lt < readUntil)
            continue;
        const bool isMeta = !scan.metas.empty() && tagNameIs(text, lt, QLatin1StringView("meta"));
        const bool isLink = !isMeta && (scan.wantIcon || scan.declared) && tagNameIs(text, lt, QLatin1StringView("link"));
        const bool isTitle = !isMeta && !isLink && scan.wantTitle && !scan.title
                             && tagNameIs(text, lt, QLatin1StringView("title"));
        if (!isMeta && !isLink && !isTitle)
            continue;
        qsizetype gt = text.indexOf(u'>', lt);
        // A tag that is never closed runs to the end of the text.
        const qsizetype end = gt < 0 ? n : gt;
        readUntil = end;
        if (isTitle) {
            const qsizetype close = gt < 0 ? -1 : text.indexOf(u'<', gt + 1);
            if (close < 0) {
                // No '<' after this tag: no title element can match, and no tag follows.
                scan.wantTitle = false;
                break;
            }
            // A title counts only when it is not empty and plain text runs right up to "</title>".
            // Otherwise title stays unset, and a later title element may still supply it.
            if (close > gt + 1 && startsWithAt(text, close, QLatin1StringView("</title>")))
                scan.title = text.sliced(gt + 1, close - gt - 1);
            readUntil = close;
            // The scan resumes at this "<" and not behind it, because it may open a meta or link
            // tag that is wanted.
            i = close;
            continue;
        }
        // Both names are four letters long, which is why one offset serves both; a tag with a name
        // of another length would need its own.
        parseAttributes(text, lt + 1 + 4, end, attrs); // after "meta" or "link"
        if (isMeta) {
            offerMeta(attrs, scan);
        } else {
            if (scan.wantIcon)
                offerIcon(attrs, scan);
            if (scan.declared)
                collectIcon(attrs, *scan.declared);
        }
        i = end;
    }
}

std::optional<QString> trimmedNonEmpty(const QString& s)
{
    QString t = s.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

std::optional<QString> decoded(std::optional<QStringView> v)
{
    if (!v)
        return std::nullopt;
    return decodeHTMLEntities(v->toString());
}

} // namespace

// Bytes that are not valid UTF-8 become replacement characters, so decoding never fails.
QString decodeBody(const QByteArray& body) { return QString::fromUtf8(body); }

QString truncateGraphemes(const QString& text, int max)
{
    // A grapheme takes at least one UTF-16 unit, so a text with no more units than max cannot be
    // too long and needs no counting.
    if (text.size() <= max)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype pos = 0;
    while (count < max) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        // Cutting at a boundary keeps combined characters whole. With max 2 and "a", "e" plus a
        // combining accent, "b", the boundaries are 1 and 3, so three units are kept.
        pos = next;
        ++count;
    }
    return text.left(pos);
}

QString decodeHTMLEntities(const QString& input)
{
    QString text = input;
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    if (text.contains(QLatin1String("&#"))) {
        QString out;
        out.reserve(text.size());
        const qsizetype n = text.size();
        qsizetype i = 0;
        while (i < n) {
            const qsizetype amp = text.indexOf(QLatin1String("&#"), i);
            if (amp < 0) {
                out.append(QStringView(text).sliced(i));
                break;
            }
            out.append(QStringView(text).sliced(i, amp - i));
            qsizetype j = amp + 2;
            const bool hex = j < n && (text[j] == u'x' || text[j] == u'X');
            if (hex)
                ++j;
            const qsizetype digitsStart = j;
            // Characters outside ASCII are passed as 0, because isxdigit is defined only for small
            // values. Hex digits are gathered for decimal references too: "&#4a;" gets this far,
            // fails the conversion below and is kept as written.
            while (j < n && isxdigit(text[j].unicode() < 128 ? int(text[j].unicode()) : 0))
                ++j;
            const bool matched = j > digitsStart && j < n && text[j] == u';';
            if (!matched) {
                // Not a reference after all: the "&" is copied and the search goes on right behind
                // it, so the rest of the text is kept.
                out.append(u'&');
                i = amp + 1;
                continue;
            }
            const QStringView digits = QStringView(text).sliced(digitsStart, j - digitsStart);
            const qsizetype matchEnd = j + 1;
            bool ok = false;
            // Sixteen hex digits just fill 64 bits. Longer runs are not converted and stay as
            // written, leading zeros included.
            const qulonglong value = digits.size() <= 16 ? digits.toULongLong(&ok, hex ? 16 : 10) : 0;
            // "&#x41;" gives 65 and becomes "A". Values above the Unicode range and the
            // surrogates, which are not characters by themselves, are copied unchanged.
            if (ok && value <= 0xFFFFFFFFull && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF)) {
                const char32_t scalar = char32_t(value);
                out.append(QString::fromUcs4(&scalar, 1));
            } else {
                out.append(QStringView(text).sliced(amp, matchEnd - amp));
            }
            i = matchEnd;
        }
        text = out;
    }
    // "&amp;" must come last: "&amp;lt;" then ends as the text "&lt;". Replaced first, it would
    // form a new entity and be decoded twice.
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

namespace LinkPreview {

PageMetadata parseMetadata(const QByteArray& body) { return parseMetadataText(decodeBody(body)); }

PageMetadata parseMetadataText(const QString& text)
{
    MetaQuery ogTitle{QLatin1StringView("property"), QStringLiteral("og:title"), {}};
    MetaQuery twTitle{QLatin1StringView("name"), QStringLiteral("twitter:title"), {}};
    MetaQuery ogImage{QLatin1StringView("property"), QStringLiteral("og:image"), {}};
    MetaQuery twImage{QLatin1StringView("name"), QStringLiteral("twitter:image"), {}};
    MetaQuery ogDesc{QLatin1StringView("property"), QStringLiteral("og:description"), {}};
    MetaQuery twDesc{QLatin1StringView("name"), QStringLiteral("twitter:description"), {}};
    Scan scan;
    // All the queries share one pass; which source wins is settled afterwards, so the order of
    // this list does not matter.
    scan.metas = {&ogTitle, &twTitle, &ogImage, &twImage, &ogDesc, &twDesc};
    scan.wantTitle = true;
    runScan(text, scan);

    PageMetadata m;
    // Only the first source found counts, even when its value is blank.
    std::optional<QString> title = decoded(ogTitle.found.best());
    if (!title)
        title = decoded(twTitle.found.best());
    if (!title)
        title = decoded(scan.title);
    if (title)
        m.title = trimmedNonEmpty(*title);

    // The address may be relative to the page; callers resolve it with resolveURL before using it.
    m.image = decoded(ogImage.found.best());
    if (!m.image)
        m.image = decoded(twImage.found.best());

    std::optional<QString> description = decoded(ogDesc.found.best());
    if (!description)
        description = decoded(twDesc.found.best());
    if (description) {
        m.description = trimmedNonEmpty(*description);
        // Trimming comes first, so surrounding white space does not use up the limit.
        if (m.description)
            m.description = truncateGraphemes(*m.description, kDescriptionLimit);
    }
    return m;
}

static std::optional<QString> metaLookup(const QString& text, QLatin1StringView attribute, const QString& key)
{
    MetaQuery q{attribute, key, {}};
    Scan scan;
    scan.metas = {&q};
    runScan(text, scan);
    // The value is decoded but not trimmed, so it can be blank.
    return decoded(q.found.best());
}

std::optional<QString> metaProperty(const QString& text, const QString& key)
{
    return metaLookup(text, QLatin1StringView("property"), key);
}

std::optional<QString> metaName(const QString& text, const QString& key)
{
    return metaLookup(text, QLatin1StringView("name"), key);
}

std::optional<QString> iconHref(const QString& text)
{
    Scan scan;
    scan.wantIcon = true;
    runScan(text, scan);
    // The href is returned as it stands in the page, with its entities; declaredIcons returns
    // decoded ones.
    if (auto v = scan.icon.best())
        return v->toString();
    return std::nullopt;
}

DeclaredIcons declaredIcons(const QString& text)
{
    DeclaredIcons declared;
    Scan scan;
    scan.declared = &declared;
    runScan(text, scan);
    return declared;
}

std::vector<QString> manifestIconSources(const QByteArray& json)
{
    // Malformed JSON gives an empty document, then an empty array, and so an empty result without
    // a test of its own.
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    const QJsonArray icons = doc.object().value(QLatin1String("icons")).toArray();
    struct Candidate {
        QString src;
        bool anyPurpose;
        int side; // the largest side it names; "any" (a vector icon) counts as large
    };
    std::vector<Candidate> found;
    for (const QJsonValue& value : icons) {
        const QJsonObject icon = value.toObject();
        const QString src = icon.value(QLatin1String("src")).toString().trimmed();
        if (src.isEmpty())
            continue;
        // A missing purpose counts as "any", and so does a blank one through the test for an empty
        // list below.
        const QStringList purposes = icon.value(QLatin1String("purpose")).toString(QStringLiteral("any"))
                                         .toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const bool any = purposes.isEmpty() || purposes.contains(QLatin1String("any"));
        if (!any && !purposes.contains(QLatin1String("maskable")))
            continue; // monochrome, or a purpose not known
        int side = 0;
        // "48x48 192x192" gives 48 and then 192, so the side is 192. A size that does not start
        // with a number before the "x" counts as 0.
        for (const QString& size : icon.value(QLatin1String("sizes")).toString().toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts))
            side = std::max(side, size == QLatin1String("any") ? 512 : size.section(QLatin1Char('x'), 0, 0).toInt());
        found.push_back({src, any, side});
    }
    // Best first: any purpose, then the smallest at least 32 wide, then the larger of the rest.
    std::stable_sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
        if (a.anyPurpose != b.anyPurpose)
            return a.anyPurpose;
        // Sides 16, 192, 48 and 24 come out as 48, 192, 24, 16. Equal candidates keep the
        // manifest's order, since the sort is stable.
        const bool aBig = a.side >= 32, bBig = b.side >= 32;
        if (aBig != bBig)
            return aBig;
        return aBig ? a.side < b.side : a.side > b.side;
    });
    std::vector<QString> out;
    for (const Candidate& c : found) {
        // The cap is applied after sorting, so it is the worst candidates that are lost.
        if (out.size() == size_t(kMaxDeclaredIcons))
            break;
        out.push_back(c.src);
    }
    return out;
}

std::optional<QString> embeddedMediaImage(const QString& text)
{
    static const QLatin1StringView marker("class=\"EmbeddedMediaImage\"");
    const QStringView view(text);
    qsizetype from = 0;
    qsizetype searchedUntil = 0; // the '>' of the last range searched for src
    while (true) {
        const qsizetype at = view.indexOf(marker, from, Qt::CaseInsensitive);
        if (at < 0)
            return std::nullopt;
        from = at + 1;
        // Starting no earlier than the last searched end keeps a tag with many markers from being
        // read again for each one. Only a src that follows the marker inside the same tag is
        // found.
        const qsizetype start = std::max(at + marker.size(), searchedUntil);
        qsizetype gt = view.indexOf(u'>', at + marker.size());
        const qsizetype end = gt < 0 ? view.size() : gt;
        for (qsizetype i = start; i + 5 <= end; ++i) {
            if (startsWithAt(view, i, QLatin1StringView("src=\""))) {
                const qsizetype valueStart = i + 5;
                // The closing quote is sought in the whole text, so a ">" inside the value does
                // not cut it short.
                const qsizetype close = view.indexOf(u'"', valueStart);
                if (close < 0)
                    return std::nullopt; // no later value can close either
                if (close > valueStart)
                    return view.sliced(valueStart, close - valueStart).toString();
            }
        }
        searchedUntil = end;
        if (gt < 0)
            return std::nullopt;
    }
}

std::optional<QString> firstParagraphText(const QString& html)
{
    const QStringView view(html);
    const qsizetype open = view.indexOf(QLatin1StringView("<p"), 0, Qt::CaseInsensitive);
    if (open < 0)
        return std::nullopt;
    const qsizetype gt = view.indexOf(u'>', open + 2);
    if (gt < 0)
        return std::nullopt;
    const qsizetype close = view.indexOf(QLatin1StringView("</p>"), gt + 1, Qt::CaseInsensitive);
    if (close < 0)
        return std::nullopt;
    // Entities are decoded before tags are stripped, so markup written as "&lt;b&gt;" is removed
    // as well.
    QString text = decodeHTMLEntities(view.sliced(gt + 1, close - gt - 1).toString());
    // Line breaks must become newlines before the tags go, or the lines would run together.
    text.replace(QLatin1String("<br>"), QLatin1String("\n"));
    text.replace(QLatin1String("<br/>"), QLatin1String("\n"));
    text.replace(QLatin1String("<br />"), QLatin1String("\n"));
    // Remove every tag: "<", at least one character other than ">", then ">".
    QString stripped;
    stripped.reserve(text.size());
    // Once a search for ">" has failed, no later one can succeed, so the flag saves searching the
    // rest of the text again for every "<".
    bool closingLeft = true; // whether any '>' remains ahead
    for (qsizetype i = 0; i < text.size();) {
        // "a <b>c</b> < d" becomes "a c < d": both tags are skipped, while the last "<" has no ">"
        // after it and is kept. "<>" is kept too.
        if (closingLeft && text[i] == u'<' && i + 1 < text.size() && text[i + 1] != u'>') {
            const qsizetype gtAt = text.indexOf(u'>', i + 1);
            if (gtAt >= 0) {
                i = gtAt + 1;
                continue;
            }
            closingLeft = false;
        }
        stripped.append(text[i]);
        ++i;
    }
    // A second decoding for text that was escaped twice: "&amp;lt;" became "&lt;" above and
    // becomes "<" here. The tags are already gone, so this "<" stays as text. "&nbsp;" is handled
    // only here, as decodeHTMLEntities leaves it alone.
    stripped.replace(QLatin1String("&amp;"), QLatin1String("&"));
    stripped.replace(QLatin1String("&lt;"), QLatin1String("<"));
    stripped.replace(QLatin1String("&gt;"), QLatin1String(">"));
    stripped.replace(QLatin1String("&quot;"), QLatin1String("\""));
    stripped.replace(QLatin1String("&#39;"), QLatin1String("'"));
    stripped.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    auto result = trimmedNonEmpty(stripped);
    if (!result)
        return std::nullopt;
    return truncateGraphemes(*result, kDescriptionLimit);
}

std::optional<QUrl> resolveURL(const QString& string, const QUrl& base)
{
    // Such an address names a host but no scheme and takes the page's own, or https when the base
    // has none.
    if (string.startsWith(QLatin1String("//"))) {
        const QString scheme = base.scheme().isEmpty() ? QStringLiteral("https") : base.scheme();
        const QUrl url(scheme + QLatin1Char(':') + string, QUrl::StrictMode);
        if (!url.isValid() || url.isRelative())
            return std::nullopt;
        return url;
    }
    const QUrl reference(string, QUrl::StrictMode);
    if (!reference.isValid())
        return std::nullopt;
    // With a base path of "/a/b.html", "c.png" becomes "/a/c.png", while an absolute address
    // passes through. The result is still relative when the base has no scheme, and is then
    // refused, so callers get only absolute addresses.
    const QUrl resolved = base.resolved(reference);
    if (!resolved.isValid() || resolved.isRelative())
        return std::nullopt;
    return resolved;
}

} // namespace LinkPreview
} // namespace kovi::web
