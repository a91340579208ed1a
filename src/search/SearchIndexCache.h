#pragma once
// The search index kept between runs in one file of the storage root: the
// vocabulary and, for every clip, its token bags, facts and CLIP vector, with
// the store it came from, the change-log position it reflects, a stamp of the
// language analysis that made the tokens and a checksum over everything. A
// file that is damaged, of another format, store or analysis reads as none.
#include "ClipMatcher.h"
#include "KeywordScoring.h"
#include "PostingLists.h"
#include "platform/Result.h"

#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <memory>
#include <optional>
#include <vector>

namespace kovi::search {

struct SearchIndexCacheHeader {
    QString storeId;
    quint64 analysisStamp = 0;
    qint64 logPosition = 0;
};

struct CachedClip {
    qint64 row = 0;
    TokenBag own;
    TokenBag collections; // the window's document is own and these together
    ClipFacts facts;
    // dimension floats in the mapped file, at any alignment; null: none.
    const char* vector = nullptr;
    quint32 dimension = 0;
};

struct SearchIndexCacheContents {
    SearchIndexCacheHeader header;
    std::vector<QString> vocabulary; // by token id
    std::vector<CachedClip> clips;
    // The window documents' posting lists by token id, slots numbered as the
    // clips come in the file.
    std::vector<std::vector<PostingLists::Posting>> postings;
    // The file's mapping, kept for as long as the clips' vectors are used.
    std::shared_ptr<const void> mapping;
};

// A 64-bit checksum of bytes fed in pieces of any size: eight lanes of 8-byte
// words side by side, one multiplication a word, so that hundreds of
// megabytes are summed at memory speed.
class ByteChecksum {
public:
    void add(const char* data, size_t size);
    quint64 value() const;

private:
    static constexpr size_t kLanes = 8;
    static constexpr size_t kBlockBytes = kLanes * 8;
    void addBlock(const char* block);

    quint64 m_lanes[kLanes] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull,
                               0x082EFA98EC4E6C89ull, 0x452821E638D01377ull, 0xBE5466CF34E90C6Cull,
                               0xC0AC29B7C97C50DDull, 0x3F84D5B5B5470917ull};
    char m_pending[kBlockBytes] = {};
    size_t m_pendingBytes = 0;
    quint64 m_total = 0;
};

class SearchIndexCache {
public:
    // "SearchIndex.cache" in the storage root.
    static QString pathIn(const QString& root);

    // A stable stamp of what the analyzer makes of a fixed text: tokens
    // from another analysis (a dictionary installed since) must not be reused.
    static quint64 analysisStamp(const QStringList& probeTokens);
    static QString probeText();

    // Writes the file under a temporary name and renames it into place.
    class Writer {
    public:
        explicit Writer(const QString& path);
        ~Writer();
        // texts: every source host, tag title and collection title the clips
        // will name, each once; a clip names them by their place in it.
        bool begin(const SearchIndexCacheHeader& header, const std::vector<QString>& vocabulary,
                   const std::vector<QString>& texts, qint64 clipCount);
        void add(qint64 row, const TokenBag& own, const TokenBag& collections, const ClipFacts& facts,
                 const float* vector, int dimension);
        // After the clips: the posting lists of every token id, in order.
        void addPostings(const std::vector<PostingLists::Posting>& postings);
        Status commit();
        void cancel();

    private:
        void put(const void* data, size_t size);
        void putString(const QString& s);
        void putBag(const TokenBag& bag);
        void putText(const QString& text);
        template <typename T>
        void putValue(T v) { put(&v, sizeof v); }
        void flush();
        // Notes that the clip and posting parts still to come that begin
        // here (their items before them written, or all items) begin here.
        void markSections(bool clipsDone, bool postingsDone);

        QSaveFile m_file;
        QHash<QString, quint32> m_textIds;
        std::vector<char> m_buffer;
        ByteChecksum m_checksum;
        bool m_failed = false;
        quint64 m_written = 0;
        quint64 m_clipCount = 0;
        quint64 m_clipsAdded = 0;
        quint64 m_tokenCount = 0;
        quint64 m_postingsAdded = 0;
        std::vector<quint64> m_clipPartStarts;    // of parts 1, 2, …
        std::vector<quint64> m_postingPartStarts; // of parts 0, 1, …
    };

    // Nothing when the file is missing, damaged or written for another store;
    // the caller compares the header's analysis stamp with its own.
    static std::optional<SearchIndexCacheContents> read(const QString& path, const QString& storeId);
};

} // namespace kovi::search
