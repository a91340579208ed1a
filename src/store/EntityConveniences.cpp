// Read-only conveniences computed from clips and collections.
#include "ClipModel.h"
#include "PlaceholderTitle.h"
#include "StoredSearchQuery.h"
#include "tags/ColorWords.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kovi::store {

namespace {

// An absent date becomes the smallest possible number, so undated entries sort before every dated
// one instead of needing a case of their own.
qint64 dateKey(const std::optional<QDateTime>& d)
{
    return d ? d->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

// QChar::isSpace() is also true for these characters, so trimSpaces has to ask here before it
// drops one.
bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == '\n' || u == '\r' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Trims white space but keeps line breaks.
QString trimSpaces(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].isSpace() && !isLineBreak(s[b]))
        ++b;
    while (e > b && s[e - 1].isSpace() && !isLineBreak(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

} // namespace

// Oldest tag first. Equal creation times, two absent ones included, fall back to the row number,
// so the order is the same on each call whatever order tags() gives.
QList<Tag*> Clip::sortedTags() const
{
    QList<Tag*> list = tags();
    // Tags made at the same moment keep the order they were stored in.
    std::stable_sort(list.begin(), list.end(), [](Tag* a, Tag* b) {
        const qint64 x = dateKey(a->createdAt()), y = dateKey(b->createdAt());
        return x != y ? x < y : a->objectID().rowId() < b->objectID().rowId();
    });
    return list;
}

QStringList Clip::tagTitles() const
{
    QStringList out;
    for (Tag* t : sortedTags())
        if (const auto title = t->title())
            out << *title;
    return out;
}

// A tag is left out only when its title equals a colour word exactly, letter case included. A tag
// without a title is kept here, and it is nonColorTagTitles that drops it.
QList<Tag*> Clip::nonColorTags() const
{
    const QSet<QString>& words = kovi::colorWords();
    QList<Tag*> out;
    for (Tag* t : sortedTags()) {
        const auto title = t->title();
        if (!title || !words.contains(*title))
            out << t;
    }
    return out;
}

QStringList Clip::nonColorTagTitles() const
{
    QStringList out;
    for (Tag* t : nonColorTags())
        if (const auto title = t->title())
            out << *title;
    return out;
}

// Splits the comma-separated palette and skips parts that trim to nothing: " #FF0000, ,#00FF00"
// gives two entries. The parts are not checked to be colours, and a part holding just a line break
// survives, since trimSpaces keeps those.
QStringList Clip::paletteHexes() const
{
    QStringList out;
    const auto data = paletteData();
    if (!data)
        return out;
    for (const QString& part : data->split(',')) {
        const QString p = trimSpaces(part);
        if (!p.isEmpty())
            out << p;
    }
    return out;
}

// The text is Base64 of 32-bit floats stored low byte first. Nothing is returned for absent or
// malformed text or for less than one whole float, so a returned vector has at least one element.
std::optional<QVector<float>> Clip::embeddingVector() const
{
    const auto text = embeddingData();
    if (!text || text->size() % 4 != 0)
        return std::nullopt;
    // Without the abort option Qt skips illegal characters, and damaged text would give a shifted
    // but plausible vector.
    const auto decoded = QByteArray::fromBase64Encoding(text->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() < 4)
        return std::nullopt;
    const QByteArray& bytes = decoded.decoded;
    QVector<float> out(bytes.size() / 4);
    for (qsizetype i = 0; i < out.size(); ++i) {
        // Building the number by shifts gives the same value on any host byte order: bytes 00 00
        // 80 3F become 0x3F800000, which is 1.0. The cast to quint8 stops a byte of 0x80 or more
        // from being sign-extended over the others.
        quint32 bits = quint32(quint8(bytes[i * 4])) | quint32(quint8(bytes[i * 4 + 1])) << 8
            | quint32(quint8(bytes[i * 4 + 2])) << 16 | quint32(quint8(bytes[i * 4 + 3])) << 24;
        float f;
        // Copying the bits is the defined way to reread them as a float; a pointer cast would
        // break the aliasing rules.
        std::memcpy(&f, &bits, sizeof f);
        out[i] = f;
    }
    return out;
}

// A video name wins over a document name, and an empty name counts as absent.
std::optional<QString> Clip::mediaFileName() const
{
    if (const auto v = videoFileName(); v && !v->isEmpty())
        return v;
    if (const auto d = documentFileName(); d && !d->isEmpty())
        return d;
    return std::nullopt;
}

std::optional<QString> Clip::originalFileName() const
{
    if (isNote())
        return std::nullopt;
    if (const auto m = mediaFileName())
        return m;
    if (const auto f = fileName(); f && !f->isEmpty())
        return f;
    return std::nullopt;
}

// Each part is trimmed and left out when blank, so the blank line between them appears only when
// both have text.
std::optional<QString> Clip::titleAndNote() const
{
    QStringList parts;
    for (const auto& part : {title(), note()}) {
        if (!part)
            continue;
        const QString t = part->trimmed();
        if (!t.isEmpty())
            parts << t;
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral("\n\n"));
}

bool Clip::hasPlaceholderTitle() const { return isPlaceholderTitle(title(), fileName()); }

QList<ClipCollection*> ClipCollection::sortedChildren() const
{
    QList<ClipCollection*> list = children();
    sortCollections(list);
    return list;
}

// Goes one level down, which is as deep as repairCollectionHierarchy lets collections nest. The
// set counts a clip once even when it is in both parent and child.
QSet<Clip*> ClipCollection::allClips() const
{
    QSet<Clip*> out = clipSet();
    for (ClipCollection* child : children())
        out.unite(child->clipSet());
    return out;
}

std::optional<StoredSearchQuery> ClipCollection::storedQuery() const
{
    const auto text = smartQuery();
    if (!text)
        return std::nullopt;
    return StoredSearchQuery::fromJson(*text);
}

} // namespace kovi::store
