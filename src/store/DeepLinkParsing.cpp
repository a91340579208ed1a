/*
 * Reads and writes reference links as plain text, without touching the store. An incoming
 * reference is first limited in size, then split by a strict URI parser, and its single id value
 * is decoded and checked as a UUID or a collection object URI. Failure at any step gives an empty
 * optional. Outgoing links share one builder, whose encoding is chosen so that the parser reads
 * the same value back.
 */
#include "DeepLinkParsing.h"

#include <QStringDecoder>
#include <QStringList>

namespace kovi::store {

namespace {

constexpr qsizetype maxClipReferenceBytes = 128;
constexpr qsizetype maxCollectionReferenceBytes = 1024;

// RFC 3986 generic syntax, ASCII only.
struct UriParts {
    std::optional<QString> scheme;
    std::optional<QString> authority;
    QString path;
    std::optional<QString> query;
    std::optional<QString> fragment;
};

bool isAlpha(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigitChar(char16_t c) { return c >= '0' && c <= '9'; }
bool isHex(char16_t c) { return isDigitChar(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char16_t c) { return isAlpha(c) || isDigitChar(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char16_t c)
{
    switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
        return true;
    default:
        return false;
    }
}

// Every character is allowed by `extra` or is unreserved, a sub-delimiter,
// or part of a well-formed percent escape.
bool wellFormed(QStringView s, QStringView extra)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s.at(i).unicode();
        if (c == '%') {
            // Both hex digits must lie inside the text: "%41" passes, "%4" at the end does not.
            if (i + 2 >= s.size() || !isHex(s.at(i + 1).unicode()) || !isHex(s.at(i + 2).unicode()))
                return false;
            i += 2;
            continue;
        }
        if (isUnreserved(c) || isSubDelim(c) || extra.contains(QChar(c)))
            continue;
        return false;
    }
    return true;
}

bool isScheme(QStringView s)
{
    if (s.isEmpty() || !isAlpha(s.at(0).unicode()))
        return false;
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        if (!(isAlpha(u) || isDigitChar(u) || u == '+' || u == '-' || u == '.'))
            return false;
    }
    return true;
}

std::optional<UriParts> parseUri(const QString& text)
{
    UriParts parts;
    QStringView rest(text);

    // The order of cuts matters. The fragment goes first, since a "?" after "#" belongs to it, and
    // the query second, so that colons and slashes inside it are not taken for structure.
    const qsizetype hash = rest.indexOf(QLatin1Char('#'));
    if (hash >= 0) {
        parts.fragment = rest.mid(hash + 1).toString();
        rest = rest.left(hash);
    }
    const qsizetype question = rest.indexOf(QLatin1Char('?'));
    if (question >= 0) {
        parts.query = rest.mid(question + 1).toString();
        rest = rest.left(question);
    }
    const qsizetype colon = rest.indexOf(QLatin1Char(':'));
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    // A colon marks a scheme only before the first slash; in "a/b:c" it is part of the path.
    if (colon > 0 && (slash < 0 || colon < slash)) {
        if (!isScheme(rest.left(colon)))
            return std::nullopt;
        parts.scheme = rest.left(colon).toString();
        rest = rest.mid(colon + 1);
    }
    if (rest.startsWith(QLatin1String("//"))) {
        rest = rest.mid(2);
        const qsizetype end = rest.indexOf(QLatin1Char('/'));
        const QStringView authority = end < 0 ? rest : rest.left(end);
        if (!wellFormed(authority, u":@[]"))
            return std::nullopt;
        parts.authority = authority.toString();
        rest = end < 0 ? QStringView() : rest.mid(end);
    }
    if (!wellFormed(rest, u":@/"))
        return std::nullopt;
    parts.path = rest.toString();
    if (parts.query && !wellFormed(*parts.query, u":@/?"))
        return std::nullopt;
    if (parts.fragment && !wellFormed(*parts.fragment, u":@/?"))
        return std::nullopt;
    return parts;
}

std::optional<QString> percentDecoded(QStringView s)
{
    // Escapes can spell bytes that are not UTF-8, such as "%FF"; these give nothing instead of
    // replacement characters. The callers pass text that wellFormed has accepted, hence ASCII, so
    // toLatin1 loses nothing.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString out = decoder(QByteArray::fromPercentEncoding(s.toLatin1()));
    if (decoder.hasError())
        return std::nullopt;
    return out;
}

// The single "id" value of a link "<accepted scheme>://<host>?id=<value>"
// with no path, port, user information or fragment.
std::optional<QString> linkIDValue(const QString& text, QLatin1String host)
{
    const std::optional<UriParts> parts = parseUri(text);
    if (!parts || !parts->scheme || !acceptedLinkSchemes().contains(parts->scheme->toLower()))
        return std::nullopt;
    // The authority must be the host alone: any user information or port
    // would show up here as "@" or ":".
    if (!parts->authority || *parts->authority != host)
        return std::nullopt;
    if (!parts->path.isEmpty() || parts->fragment || !parts->query)
        return std::nullopt;
    // Empty pieces count as items, so even a trailing "&" after the id makes the link fail.
    const QList<QStringView> items = QStringView(*parts->query).split(QLatin1Char('&'));
    if (items.size() != 1)
        return std::nullopt;
    const qsizetype eq = items.first().indexOf(QLatin1Char('='));
    if (eq < 0)
        return std::nullopt; // an item without a value
    // The name is compared after decoding, so "%69d" also reads as "id". Only the first "="
    // separates; later ones belong to the value.
    if (percentDecoded(items.first().left(eq)) != QStringLiteral("id"))
        return std::nullopt;
    return percentDecoded(items.first().mid(eq + 1));
}

// The canonical 8-4-4-4-12 form only, in either letter case.
std::optional<QUuid> strictUuid(QStringView text)
{
    // QUuid also reads a form in braces, so the length and each position are checked before it
    // gets the text.
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < 36; ++i) {
        const char16_t c = text.at(i).unicode();
        const bool hyphenSlot = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphenSlot ? c != '-' : !isHex(c))
            return std::nullopt;
    }
    return QUuid::fromString(text);
}

// Escaping the delimiters keeps the value one item: "a&b" is written as "a%26b" and comes back
// whole.
QString encodedQueryValue(const QString& value)
{
    // Everything a query allows stays readable except the characters that
    // delimit items or would be read back differently ("&", "=", "+", "#", "%").
    return QString::fromLatin1(value.toUtf8().toPercentEncoding(":/?@!$'()*,;"));
}

QUrl link(QLatin1String host, const QString& value)
{
    QUrl url;
    url.setScheme(QStringLiteral("kovi"));
    url.setHost(host);
    // The value is already encoded, and strict mode takes it without QUrl's tolerant corrections.
    url.setQuery(QStringLiteral("id=") + encodedQueryValue(value), QUrl::StrictMode);
    return url;
}

} // namespace

const QSet<QString>& acceptedLinkSchemes()
{
    static const QSet<QString> schemes{QStringLiteral("kovi"), QStringLiteral("brimvale")};
    return schemes;
}

std::optional<QUuid> clipIDFromReference(const QString& reference)
{
    // Measured in UTF-8 bytes, not in QString's 16-bit units, and before any parsing.
    if (reference.toUtf8().size() > maxClipReferenceBytes)
        return std::nullopt;
    if (const auto bare = strictUuid(reference))
        return bare;
    const std::optional<QString> value = linkIDValue(reference, QLatin1String("clip"));
    if (!value)
        return std::nullopt;
    return strictUuid(*value);
}

std::optional<QString> collectionObjectURIFromReference(const QString& reference)
{
    if (reference.toUtf8().size() > maxCollectionReferenceBytes)
        return std::nullopt;
    QString uri;
    // A bare object URI is taken as it stands, while a link has its value unwrapped first. Both
    // then pass the same entity check.
    if (reference.startsWith(QLatin1String("x-coredata://"))) {
        uri = reference;
    } else {
        const std::optional<QString> value = linkIDValue(reference, QLatin1String("collection"));
        // A link names an object URI too, never another kind of text.
        if (!value || !value->startsWith(QLatin1String("x-coredata://")))
            return std::nullopt;
        uri = *value;
    }

    // The path's components, the leading "/" counting as the first, must
    // name the collection entity second.
    const std::optional<UriParts> parts = parseUri(uri);
    if (!parts)
        return std::nullopt;
    QStringList components;
    if (parts->path.startsWith(QLatin1Char('/')))
        components.append(QStringLiteral("/"));
    for (const QStringView piece : QStringView(parts->path).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const std::optional<QString> decoded = percentDecoded(piece);
        if (!decoded)
            return std::nullopt;
        components.append(*decoded);
    }
    if (components.size() < 2 || components.at(1) != QLatin1String("ClipCollection"))
        return std::nullopt;
    // The text is returned as received; the decoded components serve only the check.
    return uri;
}

// QUuid writes lower-case digits, so they are raised to give the link its canonical form.
QUrl clipLink(const QUuid& id) { return link(QLatin1String("clip"), id.toString(QUuid::WithoutBraces).toUpper()); }

QUrl collectionLink(const QString& objectURI) { return link(QLatin1String("collection"), objectURI); }

} // namespace kovi::store
