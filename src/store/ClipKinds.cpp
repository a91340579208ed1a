/*
 * Answers questions about clip kinds from a static table that is built on first use. kindRow()
 * finds a row by the enum's numeric value, and matches() calls the test function stored in that
 * row. Image, Video, Link and Note are tested by the stored kind text, while PDF, SVG and GIF are
 * tested by file name, so one clip can match several rows: a stored image in "a.gif" is both Image
 * and Gif. Row order therefore matters both for indexing and for searches that stop at the first
 * match.
 */
#include "ClipKinds.h"
#include "ZoomRule.h"

#include "ClipModel.h"

namespace kovi::store {

namespace {

// Goes through storedKind(), so a clip with absent or unknown kind text matches the Image row. The
// text "pdf" does too, since it is no stored kind.
bool isStoredKind(const KindRow& row, const KindFacts& clip) { return kindOf(storedKind(clip.kind)) == row.kind; }

bool hasExtension(const std::optional<QString>& name, const KindRow& row, Qt::CaseSensitivity cs)
{
    if (!name)
        return false;
    for (const QString& ext : row.extensions)
        if (name->endsWith(QLatin1Char('.') + ext, cs))
            return true;
    return false;
}

// Stored document names come from the imports, which lower-case their
// extensions; the PDF test has always compared the case exactly.
bool hasPdfDocument(const KindRow& row, const KindFacts& clip)
{
    return hasExtension(clip.documentFileName, row, Qt::CaseSensitive);
}
bool hasDocument(const KindRow& row, const KindFacts& clip)
{
    return hasExtension(clip.documentFileName, row, Qt::CaseInsensitive);
}
// Looks at the clip's own file, whereas the PDF and SVG tests look at its document.
bool hasFile(const KindRow& row, const KindFacts& clip) { return hasExtension(clip.fileName, row, Qt::CaseInsensitive); }

QList<KindRow> buildTable()
{
    using K = KindFilter;
    const auto s = [](const char* text) { return QString::fromLatin1(text); };
    // Rows must stay in KindFilter order, because kindRow() uses the enum value as the index. An
    // empty badge lets badgeSymbol() go on to later rows, and "gif" is listed under both Image and
    // Gif, which fileKindOf() has to allow for.
    return {
        {K::Image, s("image"), s("Image"), s("Images"), s("photo"), {},
         {s("png"), s("jpg"), s("jpeg"), s("webp"), s("heic"), s("heif"), s("gif"), s("tif"), s("tiff"), s("bmp")}, {},
         {s("image"), s("images"), s("photo"), s("photos")}, isStoredKind},
        {K::Video, s("video"), s("Video"), s("Video"), s("play.rectangle"), s("play.fill"),
         {s("mov"), s("mp4"), s("m4v")}, {s("webm"), s("avi"), s("mkv")}, {s("video"), s("videos")}, isStoredKind},
        {K::Link, s("link"), s("Link"), s("Links"), s("link"), s("link"), {}, {}, {s("link"), s("links")},
         isStoredKind},
        {K::Note, s("note"), s("Note"), s("Notes"), s("note.text"), s("note.text"), {}, {}, {s("note"), s("notes")},
         isStoredKind},
        {K::Pdf, s("pdf"), s("PDF"), s("PDF"), s("doc.text"), s("doc.fill"), {s("pdf")}, {}, {s("pdf"), s("pdfs")},
         hasPdfDocument},
        {K::Svg, s("svg"), s("SVG"), s("SVG"), s("beziercurve"), s("point.topleft.down.curvedto.point.bottomright.up"),
         {s("svg")}, {}, {}, hasDocument},
        {K::Gif, s("gif"), s("GIF"), s("GIF"), s("photo.stack"), s("play.fill"), {s("gif")}, {}, {}, hasFile},
    };
}

// Unites the rows' extensions; kept adds those found only in stored files. For Video that makes
// six instead of three.
QSet<QString> extensionsOf(std::initializer_list<KindFilter> kinds, bool kept)
{
    QSet<QString> out;
    for (KindFilter k : kinds) {
        out.unite(kindRow(k).extensions);
        if (kept)
            out.unite(kindRow(k).keptExtensions);
    }
    return out;
}

} // namespace

const QList<KindRow>& kindTable()
{
    // A function-local static, so other static data can use the table during start-up, and the
    // references handed out stay valid afterwards.
    static const QList<KindRow> table = buildTable();
    return table;
}

// There is no range check here: each KindFilter value needs its row.
const KindRow& kindRow(KindFilter kind) { return kindTable()[qsizetype(kind)]; }

QString rawValue(ClipKind kind) { return kindRow(kindOf(kind)).raw; }

std::optional<ClipKind> clipKindFromRaw(const QString& raw)
{
    // Searches the four stored kinds only, so "pdf" gives nothing here although
    // kindFilterFromRaw() accepts it.
    for (ClipKind k : allClipKinds())
        if (rawValue(k) == raw)
            return k;
    return std::nullopt;
}

const QList<ClipKind>& allClipKinds()
{
    static const QList<ClipKind> all{ClipKind::Image, ClipKind::Video, ClipKind::Link, ClipKind::Note};
    return all;
}

ClipKind storedKind(const std::optional<QString>& raw)
{
    return raw ? clipKindFromRaw(*raw).value_or(ClipKind::Image) : ClipKind::Image;
}

KindFilter kindOf(ClipKind kind)
{
    // The cast below is right only while both enums give the stored kinds the same numbers; a
    // reordering stops the build here.
    static_assert(int(ClipKind::Image) == int(KindFilter::Image) && int(ClipKind::Video) == int(KindFilter::Video)
                  && int(ClipKind::Link) == int(KindFilter::Link) && int(ClipKind::Note) == int(KindFilter::Note));
    return KindFilter(int(kind));
}

QString displayName(ClipKind kind) { return kindRow(kindOf(kind)).name; }

QString rawValue(KindFilter filter) { return kindRow(filter).raw; }

std::optional<KindFilter> kindFilterFromRaw(const QString& raw)
{
    for (const KindRow& row : kindTable())
        if (row.raw == raw)
            return row.kind;
    return std::nullopt;
}

const QList<KindFilter>& allKindFilters()
{
    static const QList<KindFilter> all = [] {
        QList<KindFilter> out;
        for (const KindRow& row : kindTable())
            out << row.kind;
        return out;
    }();
    return all;
}

QString label(KindFilter filter) { return kindRow(filter).label; }

QString symbolName(KindFilter filter) { return kindRow(filter).symbol; }

std::optional<KindFilter> kindOfWord(const QString& word)
{
    // SVG and GIF have no words in the table, so "svg" and "gif" name no kind here.
    for (const KindRow& row : kindTable())
        if (row.words.contains(word))
            return row.kind;
    return std::nullopt;
}

bool matches(KindFilter filter, const Clip& clip)
{
    return matches(filter, KindFacts{clip.kind(), clip.fileName(), clip.documentFileName()});
}

bool matches(KindFilter filter, const KindFacts& clip)
{
    const KindRow& row = kindRow(filter);
    // The row is handed to its own test, which lets one function serve several rows, as
    // isStoredKind does for four.
    return row.matches(row, clip);
}

bool zoomable(const KindFacts& clip)
{
    const ClipKind kind = storedKind(clip.kind);
    // The stored kind alone cannot rule out a PDF, which may be stored as an image, so the
    // document name is tested too.
    return kind != ClipKind::Note && kind != ClipKind::Video && !matches(KindFilter::Pdf, clip);
}

bool matches(KindFilter filter, const std::optional<QString>& kind, const std::optional<QString>& fileName,
             const std::optional<QString>& documentFileName)
{
    return matches(filter, KindFacts{kind, fileName, documentFileName});
}

QString badgeSymbol(const KindFacts& clip)
{
    // The first matching row with a badge wins. For an image in "a.gif" the Image row has no
    // badge, the rows up to SVG do not match, and the Gif row gives "play.fill". A stored video
    // stops at the Video row, even if it has a document.
    for (const KindRow& row : kindTable()) {
        if (!row.badge.isEmpty() && row.matches(row, clip))
            return row.badge;
        // A document no kind names ("A.PDF") shows the document badge, ahead of a GIF's.
        if (row.kind == KindFilter::Svg && clip.documentFileName)
            return kindRow(KindFilter::Pdf).badge;
    }
    return {};
}

const QSet<QString>& imageExtensions()
{
    static const QSet<QString> set = kindRow(KindFilter::Image).extensions;
    return set;
}

const QSet<QString>& videoExtensions()
{
    static const QSet<QString> set = kindRow(KindFilter::Video).extensions;
    return set;
}

const QSet<QString>& storedVideoExtensions()
{
    static const QSet<QString> set = extensionsOf({KindFilter::Video}, true);
    return set;
}

const QSet<QString>& documentExtensions()
{
    static const QSet<QString> set = extensionsOf({KindFilter::Pdf, KindFilter::Svg}, false);
    return set;
}

std::optional<KindFilter> fileKindOf(const QString& extension)
{
    // Includes the extensions kept for web captures, so "webm" counts as video. Extensions are
    // given without the dot.
    if (storedVideoExtensions().contains(extension))
        return KindFilter::Video;
    // Gif has to come before Image: both rows list "gif", and the first hit is returned.
    for (KindFilter k : {KindFilter::Pdf, KindFilter::Svg, KindFilter::Gif, KindFilter::Image})
        if (kindRow(k).extensions.contains(extension))
            return k;
    return std::nullopt;
}

} // namespace kovi::store
