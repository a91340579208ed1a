#pragma once
// The library's data model "ClipModel": clips, their card thumbnails,
// collections and tags, as object-store entities with typed accessors.
// Every attribute may be absent; readers apply the rules noted on each.
#include "ClipKinds.h"
#include "platform/objectstore/Model.h"
#include "platform/objectstore/Object.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>

namespace kovi::store {

class Clip;
class ClipAsset;
class ClipCollection;
class Tag;
struct StoredSearchQuery;

// The name of the indexed function that gives a tag title's duplicate key.
inline constexpr const char* kTagDuplicateKeyFunction = "tagDuplicateKey";

// The model, built once per process.
const os::Model& clipModel();

// A clip's title on one line: each run of line breaks and other control
// characters (with the spaces around it) becomes one space, and none is left
// at either end. Every title a clip is given passes through it, whichever
// door it came by (file names, pages, links, notes, captures).
QString singleLineTitle(const QString& text);

class Clip final : public os::Object {
public:
    static constexpr const char* entityName = "Clip";
    enum Attribute {
        Id, CreatedAt, Kind, Title, AiTitle, Summary, Note, OcrText, SourceURL, FileName, VideoFileName,
        DocumentFileName, ImageHash, ImagePrompt, TaggedBy, ClipEmbedding, EmbeddingData, PaletteData, PreviewData,
        SuggestedTags,
    };

    std::optional<QUuid> id() const { return uuidValue(Id); }
    void setId(const std::optional<QUuid>& v) { setUuidValue(Id, v); }
    std::optional<QDateTime> createdAt() const { return dateValue(CreatedAt); }
    void setCreatedAt(const std::optional<QDateTime>& v) { setDateValue(CreatedAt, v); }
    std::optional<QString> kind() const { return stringValue(Kind); }
    void setKind(const std::optional<QString>& v) { setStringValue(Kind, v); }
    void setKind(ClipKind k) { setStringValue(Kind, rawValue(k)); }
    std::optional<QString> title() const { return stringValue(Title); }
    void setTitle(const std::optional<QString>& v) { setStringValue(Title, v ? singleLineTitle(*v) : v); }
    std::optional<QString> aiTitle() const { return stringValue(AiTitle); }
    void setAiTitle(const std::optional<QString>& v) { setStringValue(AiTitle, v ? singleLineTitle(*v) : v); }
    std::optional<QString> summary() const { return stringValue(Summary); }
    void setSummary(const std::optional<QString>& v) { setStringValue(Summary, v); }
    std::optional<QString> note() const { return stringValue(Note); }
    void setNote(const std::optional<QString>& v) { setStringValue(Note, v); }
    std::optional<QString> ocrText() const { return stringValue(OcrText); }
    void setOcrText(const std::optional<QString>& v) { setStringValue(OcrText, v); }
    std::optional<QString> sourceURL() const { return stringValue(SourceURL); }
    void setSourceURL(const std::optional<QString>& v) { setStringValue(SourceURL, v); }
    std::optional<QString> fileName() const { return stringValue(FileName); }
    void setFileName(const std::optional<QString>& v) { setStringValue(FileName, v); }
    std::optional<QString> videoFileName() const { return stringValue(VideoFileName); }
    void setVideoFileName(const std::optional<QString>& v) { setStringValue(VideoFileName, v); }
    std::optional<QString> documentFileName() const { return stringValue(DocumentFileName); }
    void setDocumentFileName(const std::optional<QString>& v) { setStringValue(DocumentFileName, v); }
    std::optional<QString> imageHash() const { return stringValue(ImageHash); }
    void setImageHash(const std::optional<QString>& v) { setStringValue(ImageHash, v); }
    std::optional<QString> imagePrompt() const { return stringValue(ImagePrompt); }
    void setImagePrompt(const std::optional<QString>& v) { setStringValue(ImagePrompt, v); }
    std::optional<QString> taggedBy() const { return stringValue(TaggedBy); }
    void setTaggedBy(const std::optional<QString>& v) { setStringValue(TaggedBy, v); }
    std::optional<QString> clipEmbedding() const { return stringValue(ClipEmbedding); }
    void setClipEmbedding(const std::optional<QString>& v) { setStringValue(ClipEmbedding, v); }
    std::optional<QString> embeddingData() const { return stringValue(EmbeddingData); }
    void setEmbeddingData(const std::optional<QString>& v) { setStringValue(EmbeddingData, v); }
    std::optional<QString> paletteData() const { return stringValue(PaletteData); }
    void setPaletteData(const std::optional<QString>& v) { setStringValue(PaletteData, v); }
    std::optional<QByteArray> previewData() const { return binaryValue(PreviewData); }
    void setPreviewData(const std::optional<QByteArray>& v) { setBinaryValue(PreviewData, v); }
    // The titles of the tags the analysis gave the clip, one a line: a new
    // analysis replaces those and keeps every tag a person gave. Absent on
    // clips analysed before this was recorded (all their tags are kept).
    std::optional<QString> suggestedTags() const { return stringValue(SuggestedTags); }
    void setSuggestedTags(const std::optional<QString>& v) { setStringValue(SuggestedTags, v); }

    // The stored kind; absent or unknown text counts as an image.
    ClipKind clipKind() const;
    bool isNote() const;

    ClipAsset* asset() const;
    void setAsset(ClipAsset* asset);
    QList<Tag*> tags() const;
    bool hasTag(Tag* tag) const;
    void addTag(Tag* tag);
    void removeTag(Tag* tag);
    void removeAllTags();
    QStringList suggestedTagTitles() const;
    void setSuggestedTagTitles(const QStringList& titles);
    // Records that the analysis gave the clip these tags.
    void markTagsSuggested(const QStringList& titles);
    // A person gave these tags: a new analysis keeps them.
    void markTagsGivenByPerson(const QStringList& titles);
    // Takes off the tags the analysis gave and forgets them; keeps the others.
    void removeSuggestedTags();
    QList<ClipCollection*> clipCollections() const;
    bool isIn(ClipCollection* collection) const;
    void addToCollection(ClipCollection* collection);
    void removeFromCollection(ClipCollection* collection);
    QList<ClipCollection*> excludedFromCollections() const;

    // Conveniences (read only).
    QList<Tag*> sortedTags() const;
    QStringList tagTitles() const;
    QList<Tag*> nonColorTags() const;
    QStringList nonColorTagTitles() const;
    QStringList paletteHexes() const;
    std::optional<QVector<float>> embeddingVector() const;
    std::optional<QString> mediaFileName() const;
    std::optional<QString> originalFileName() const;
    std::optional<QString> titleAndNote() const;
    bool hasPlaceholderTitle() const;
};

class ClipAsset final : public os::Object {
public:
    static constexpr const char* entityName = "ClipAsset";
    enum Attribute { ImageData };

    std::optional<QByteArray> imageData() const { return binaryValue(ImageData); }
    void setImageData(const std::optional<QByteArray>& v) { setBinaryValue(ImageData, v); }
    Clip* clip() const;
};

class ClipCollection final : public os::Object {
public:
    static constexpr const char* entityName = "ClipCollection";
    enum Attribute { Title, ColorHex, IconName, SmartQuery, CreatedAt, SortIndex };

    std::optional<QString> title() const { return stringValue(Title); }
    void setTitle(const std::optional<QString>& v) { setStringValue(Title, v); }
    std::optional<QString> colorHex() const { return stringValue(ColorHex); }
    void setColorHex(const std::optional<QString>& v) { setStringValue(ColorHex, v); }
    std::optional<QString> iconName() const { return stringValue(IconName); }
    void setIconName(const std::optional<QString>& v) { setStringValue(IconName, v); }
    std::optional<QString> smartQuery() const { return stringValue(SmartQuery); }
    void setSmartQuery(const std::optional<QString>& v) { setStringValue(SmartQuery, v); }
    bool isSmart() const { return smartQuery().has_value(); }
    std::optional<QDateTime> createdAt() const { return dateValue(CreatedAt); }
    void setCreatedAt(const std::optional<QDateTime>& v) { setDateValue(CreatedAt, v); }
    // Absent counts as 0.
    qint64 sortIndex() const { return int64Value(SortIndex).value_or(0); }
    void setSortIndex(qint64 v) { setInt64Value(SortIndex, v); }

    ClipCollection* parent() const;
    void setParent(ClipCollection* parent);
    QList<ClipCollection*> children() const;
    QList<Clip*> clips() const;
    QSet<Clip*> clipSet() const;
    bool contains(Clip* clip) const;
    void addClip(Clip* clip);
    void removeClip(Clip* clip);
    QList<Clip*> excludedClips() const;
    QSet<Clip*> excludedClipSet() const;
    bool excludes(Clip* clip) const;
    void addExcludedClip(Clip* clip);
    void removeExcludedClip(Clip* clip);

    // Conveniences (read only).
    QList<ClipCollection*> sortedChildren() const;
    QSet<Clip*> allClips() const;
    std::optional<StoredSearchQuery> storedQuery() const;
};

class Tag final : public os::Object {
public:
    static constexpr const char* entityName = "Tag";
    enum Attribute { Title, CreatedAt };

    std::optional<QString> title() const { return stringValue(Title); }
    void setTitle(const std::optional<QString>& v) { setStringValue(Title, v); }
    std::optional<QDateTime> createdAt() const { return dateValue(CreatedAt); }
    void setCreatedAt(const std::optional<QDateTime>& v) { setDateValue(CreatedAt, v); }
    QList<Clip*> clips() const;
    qsizetype clipCount() const;
};

// Collection order: sortIndex, then createdAt (absent first), both ascending.
void sortCollections(QList<ClipCollection*>& collections);
bool collectionOrderLess(const ClipCollection* a, const ClipCollection* b);

} // namespace kovi::store
