#pragma once
// The one table of clip kinds. Each row holds a kind's raw value, its names,
// its menu symbol and card badge, its file extensions, the search words that
// name it and how it matches a clip. Whatever decides by kind asks here, so
// adding a kind is one row (and the views that show it).
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <optional>

namespace kovi::store {

class Clip;

namespace kinds {
Q_NAMESPACE
// The kinds a clip is shown, filtered and found as. The first four are the
// kinds a clip stores; PDF, SVG and GIF are images told apart by their files.
enum class Kind { Image, Video, Link, Note, Pdf, Svg, Gif };
Q_ENUM_NS(Kind)
} // namespace kinds

using KindFilter = kinds::Kind;

// The kinds a clip stores in its "kind" attribute: the first four kinds.
enum class ClipKind { Image, Video, Link, Note };

// What a kind is told by: a clip's stored kind text and its file names.
struct KindFacts {
    std::optional<QString> kind;
    std::optional<QString> fileName;
    std::optional<QString> documentFileName;
};

struct KindRow {
    KindFilter kind;
    QString raw;          // the stored value of a stored kind; the filter's value for every kind
    QString name;         // "Image"
    QString label;        // the filter menu's "Images"
    QString symbol;       // the filter menu's and smart drafts' symbol
    QString badge;        // the card's badge symbol; empty for none
    QSet<QString> extensions; // lower-cased extensions of the files the doors take as this kind
    QSet<QString> keptExtensions; // further extensions its stored files may have (web captures)
    QStringList words;    // the search words that name it
    bool (*matches)(const KindRow& row, const KindFacts& clip);
};

// The rows in KindFilter order.
const QList<KindRow>& kindTable();
const KindRow& kindRow(KindFilter kind);

QString rawValue(ClipKind kind);
// Exact comparison with the raw values, case included.
std::optional<ClipKind> clipKindFromRaw(const QString& raw);
const QList<ClipKind>& allClipKinds();
// A stored kind text as a kind; absent or unknown text counts as an image.
ClipKind storedKind(const std::optional<QString>& raw);
KindFilter kindOf(ClipKind kind);
// "Image", "Video", "Link", "Note".
QString displayName(ClipKind kind);

QString rawValue(KindFilter filter);
std::optional<KindFilter> kindFilterFromRaw(const QString& raw);
const QList<KindFilter>& allKindFilters();
QString label(KindFilter filter);
QString symbolName(KindFilter filter);
// The kind a lower-cased search word names ("photos", "pdf").
std::optional<KindFilter> kindOfWord(const QString& word);

bool matches(KindFilter filter, const Clip& clip);
bool matches(KindFilter filter, const KindFacts& clip);
// The same test from a clip's stored kind text and file names.
bool matches(KindFilter filter, const std::optional<QString>& kind, const std::optional<QString>& fileName,
             const std::optional<QString>& documentFileName);
// The card badge: the first matching kind's badge; a document no kind names
// shows the PDF badge.
QString badgeSymbol(const KindFacts& clip);

// Extension lists, lower-cased.
const QSet<QString>& imageExtensions();
// The video files the doors import.
const QSet<QString>& videoExtensions();
// Those and the containers web captures keep (webm, avi, mkv).
const QSet<QString>& storedVideoExtensions();
// The documents (PDF, SVG) imported with a rendered preview as their image.
const QSet<QString>& documentExtensions();
// The most telling kind of a file with this lower-cased extension: video,
// PDF, SVG, GIF, image; none when no kind takes it.
std::optional<KindFilter> fileKindOf(const QString& extension);

} // namespace kovi::store
