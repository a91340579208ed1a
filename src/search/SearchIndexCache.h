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

// A 64-bit checksum of bytes fed in pieces of any size.
class ByteChecksum {
public:
    void add(const char* data, size_t size);
    quint64 value() const;

private:
    quint64 m_hash = 0x243F6A8885A308D3ull;
    quint64 m_pending = 0;
    int m_pendingBytes = 0;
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
        bool begin(const SearchIndexCacheHeader& header, const std::vector<QString>& vocabulary, qint64 clipCount);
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
        template <typename T>
        void putValue(T v) { put(&v, sizeof v); }
        void flush();

        QSaveFile m_file;
        std::vector<char> m_buffer;
        ByteChecksum m_checksum;
        bool m_failed = false;
    };

    // Nothing when the file is missing, damaged or written for another store;
    // the caller compares the header's analysis stamp with its own.
    static std::optional<SearchIndexCacheContents> read(const QString& path, const QString& storeId);
};

} // namespace kovi::search
