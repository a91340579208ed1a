#include "SearchIndexCache.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <bit>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <iterator>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kovi::search {

namespace {

constexpr char kMagic[8] = {'K', 'O', 'V', 'I', 'S', 'I', 'X', '\n'};
constexpr char kEndMagic[8] = {'K', 'O', 'V', 'I', 'E', 'N', 'D', '\n'};
// Raised whenever the layout or the meaning of a cached field changes.
constexpr quint32 kFormatVersion = 8;
constexpr size_t kFlushBytes = 1 << 20;
// A clip's record holds at least its row, three bag heads and its fixed fields.
constexpr size_t kLeastClipBytes = 8 + 3 * 12 + 2 + 8 + 1 + 4 + 8 + 4;
// Counts are read before the checksum is known: room is made for at most this
// many items up front, the rest as they are read.
constexpr size_t kMostReserved = 1 << 20;
// The clips and the posting lists are each written as parts whose starts the
// file lists at its end, so that the parts are read side by side.
constexpr quint32 kClipParts = 3;
constexpr quint32 kPostingParts = 2;
constexpr quint32 kMostParts = 64;

// Part k of n items in `parts` parts begins at item k·n/parts.
constexpr quint64 partStart(quint64 k, quint64 n, quint64 parts) { return k * n / parts; }

enum class CacheError { notWritten = 1 };
constexpr const char* errorDomain(CacheError) { return "Kovi.SearchIndexCache"; }

inline quint64 mixWord(quint64 h, quint64 w)
{
    h ^= w * 0x9E3779B97F4A7C15ull;
    return std::rotl(h, 27) * 0x94D049BB133111EBull + 0x2545F4914F6CDD1Dull;
}

// Reads values from the mapped file; any read past the end marks it failed.
class Reader {
public:
    Reader(const char* data, size_t size) : m_p(data), m_end(data + size) {}
    bool failed() const { return m_failed; }
    void fail() { m_failed = true; }
    bool atEnd() const { return m_p == m_end; }
    const char* position() const { return m_p; }
    bool holds(size_t size) const { return !m_failed && size_t(m_end - m_p) >= size; }
    // Steps over bytes the caller checked are there (holds), returning where they start.
    const char* skip(size_t size)
    {
        const char* at = m_p;
        m_p += size;
        return at;
    }

    template <typename T>
    T value()
    {
        T v{};
        take(&v, sizeof v);
        return v;
    }
    bool take(void* out, size_t size)
    {
        if (m_failed || size_t(m_end - m_p) < size) {
            m_failed = true;
            return false;
        }
        std::memcpy(out, m_p, size);
        m_p += size;
        return true;
    }
    QString string()
    {
        const quint32 units = value<quint32>();
        if (m_failed || size_t(m_end - m_p) / 2 < units) {
            m_failed = true;
            return {};
        }
        QString s(qsizetype(units), Qt::Uninitialized);
        take(s.data(), size_t(units) * 2);
        return s;
    }
    // A text many clips repeat (a tag's, a host's, a collection's title), by
    // its place in the file's table of them: every copy shares its characters.
    QString text(const std::vector<QString>& texts)
    {
        const quint32 at = value<quint32>();
        if (m_failed || at >= texts.size()) {
            m_failed = true;
            return {};
        }
        return texts[at];
    }
    // A count that the rest of the file can hold, each item taking at least itemBytes.
    size_t count(size_t itemBytes)
    {
        const quint64 n = value<quint64>();
        if (m_failed || n > size_t(m_end - m_p) / std::max<size_t>(itemBytes, 1)) {
            m_failed = true;
            return 0;
        }
        return size_t(n);
    }
    TokenBag bag(size_t vocabularySize)
    {
        TokenBag b;
        const size_t n = count(8);
        b.length = value<quint32>();
        b.ids.resize(n);
        b.counts.resize(n);
        take(b.ids.data(), n * sizeof(TokenId));
        take(b.counts.data(), n * sizeof(uint32_t));
        // Ids ascending and known, counts positive or (in a difference) zero: anything else is damage.
        for (size_t i = 0; i < n && !m_failed; ++i)
            if (b.ids[i] >= vocabularySize || (i > 0 && b.ids[i] <= b.ids[i - 1]))
                m_failed = true;
        return b;
    }

private:
    const char* m_p;
    const char* m_end;
    bool m_failed = false;
};

void readClip(Reader& in, size_t tokens, const std::vector<QString>& texts, CachedClip& c)
{
    c.row = in.value<qint64>();
    c.own = in.bag(tokens);
    c.collections = in.bag(tokens);
    c.facts.kinds = in.value<quint8>();
    if (in.value<quint8>())
        c.facts.sourceHost = in.text(texts);
    const size_t tags = in.count(4);
    c.facts.tagTitles.reserve(qsizetype(tags));
    for (size_t t = 0; t < tags && !in.failed(); ++t)
        c.facts.tagTitles << in.text(texts);
    if (in.value<quint8>())
        c.facts.createdAt = QDateTime::fromMSecsSinceEpoch(in.value<qint64>(), Qt::UTC);
    c.facts.titleLower = in.string();
    const size_t titles = in.count(4);
    c.facts.collectionTitlesLower.reserve(qsizetype(titles));
    for (size_t t = 0; t < titles && !in.failed(); ++t)
        c.facts.collectionTitlesLower << in.text(texts);
    const quint32 dimension = in.value<quint32>();
    if (dimension > 0 && in.holds(size_t(dimension) * sizeof(float))) {
        c.vector = in.skip(size_t(dimension) * sizeof(float));
        c.dimension = dimension;
    } else if (dimension > 0) {
        in.fail();
    }
}

// The posting lists of the token ids from..to, each checked against the clips.
void readPostings(Reader& in, size_t clips, std::vector<std::vector<PostingLists::Posting>>& postings, size_t from,
                  size_t to)
{
    for (size_t id = from; id < to && !in.failed(); ++id) {
        // Copied and checked in one pass, without zeroing the list first.
        const size_t n = in.count(sizeof(PostingLists::Posting));
        const char* from = in.skip(n * sizeof(PostingLists::Posting));
        auto& list = postings[id];
        list.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            PostingLists::Posting p;
            std::memcpy(&p, from + i * sizeof p, sizeof p);
            if (p.slot >= clips || p.count == 0) {
                in.fail();
                break;
            }
            list.push_back(p);
        }
    }
}

} // namespace

void ByteChecksum::add(const char* data, size_t size)
{
    m_total += size;
    if (m_pendingBytes > 0) {
        const size_t taken = std::min(size, kBlockBytes - m_pendingBytes);
        std::memcpy(m_pending + m_pendingBytes, data, taken);
        m_pendingBytes += taken;
        data += taken;
        size -= taken;
        if (m_pendingBytes < kBlockBytes)
            return;
        addBlock(m_pending);
        m_pendingBytes = 0;
    }
    for (; size >= kBlockBytes; data += kBlockBytes, size -= kBlockBytes)
        addBlock(data);
    std::memcpy(m_pending, data, size);
    m_pendingBytes = size;
}

void ByteChecksum::addBlock(const char* block)
{
    // The lanes do not wait on one another's multiplications. Each step is
    // a bijection of the lane (an odd factor, a rotation), so that one word
    // changed always changes the lane; the rotation carries high bits down.
    for (size_t lane = 0; lane < kLanes; ++lane) {
        quint64 w;
        std::memcpy(&w, block + lane * 8, 8);
        m_lanes[lane] = std::rotl((m_lanes[lane] ^ w) * 0x9E3779B97F4A7C15ull, 29);
    }
}

quint64 ByteChecksum::value() const
{
    quint64 h = 0x243F6A8885A308D3ull;
    for (quint64 lane : m_lanes)
        h = mixWord(h, lane);
    for (size_t at = 0; at < m_pendingBytes; at += 8) {
        quint64 w = 0;
        std::memcpy(&w, m_pending + at, std::min<size_t>(8, m_pendingBytes - at));
        h = mixWord(h, w);
    }
    return mixWord(h, m_total);
}

QString SearchIndexCache::pathIn(const QString& root)
{
    return QDir(root).filePath(QStringLiteral("SearchIndex.cache"));
}

QString SearchIndexCache::probeText()
{
    return QStringLiteral("Running mice and geese saw New York cities' libraries, 42 ÉTÉ, set up better");
}

quint64 SearchIndexCache::analysisStamp(const QStringList& probeTokens)
{
    ByteChecksum sum;
    for (const QString& t : probeTokens) {
        sum.add(reinterpret_cast<const char*>(t.utf16()), size_t(t.size()) * 2);
        sum.add("\0\0", 2);
    }
    return sum.value() ^ kFormatVersion;
}

SearchIndexCache::Writer::Writer(const QString& path) : m_file(path)
{
    m_buffer.reserve(kFlushBytes + 4096);
}

SearchIndexCache::Writer::~Writer()
{
    cancel();
}

bool SearchIndexCache::Writer::begin(const SearchIndexCacheHeader& header, const std::vector<QString>& vocabulary,
                                     const std::vector<QString>& texts, qint64 clipCount)
{
    if (!m_file.open(QIODevice::WriteOnly)) {
        m_failed = true;
        return false;
    }
    m_file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    put(kMagic, sizeof kMagic);
    putValue<quint32>(kFormatVersion);
    putValue<quint32>(0);
    putString(header.storeId);
    putValue<quint64>(header.analysisStamp);
    putValue<qint64>(header.logPosition);
    putValue<quint64>(vocabulary.size());
    for (const QString& token : vocabulary)
        putString(token);
    putValue<quint64>(texts.size());
    m_textIds.reserve(qsizetype(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i) {
        m_textIds.insert(texts[i], quint32(i));
        putString(texts[i]);
    }
    putValue<quint64>(quint64(clipCount));
    m_clipCount = quint64(std::max<qint64>(clipCount, 0));
    m_tokenCount = vocabulary.size();
    return !m_failed;
}

void SearchIndexCache::Writer::markSections(bool clipsDone, bool postingsDone)
{
    // Clip parts 1, 2, … begin at their first clip, or here once the clips are written.
    while (m_clipPartStarts.size() + 1 < kClipParts
           && (clipsDone || m_clipsAdded >= partStart(m_clipPartStarts.size() + 1, m_clipCount, kClipParts)))
        m_clipPartStarts.push_back(m_written);
    if (!clipsDone)
        return;
    while (m_postingPartStarts.size() < kPostingParts
           && (postingsDone || m_postingsAdded >= partStart(m_postingPartStarts.size(), m_tokenCount, kPostingParts)))
        m_postingPartStarts.push_back(m_written);
}

void SearchIndexCache::Writer::add(qint64 row, const TokenBag& own, const TokenBag& collections,
                                   const ClipFacts& facts, const float* vector, int dimension)
{
    markSections(false, false);
    ++m_clipsAdded;
    putValue<qint64>(row);
    putBag(own);
    putBag(collections);
    putValue<quint8>(facts.kinds);
    putValue<quint8>(facts.sourceHost.has_value());
    if (facts.sourceHost)
        putText(*facts.sourceHost);
    putValue<quint64>(quint64(facts.tagTitles.size()));
    for (const QString& t : facts.tagTitles)
        putText(t);
    const bool dated = facts.createdAt && facts.createdAt->isValid();
    putValue<quint8>(dated);
    if (dated)
        putValue<qint64>(facts.createdAt->toMSecsSinceEpoch());
    putString(facts.titleLower);
    putValue<quint64>(quint64(facts.collectionTitlesLower.size()));
    for (const QString& t : facts.collectionTitlesLower)
        putText(t);
    putValue<quint32>(vector ? quint32(dimension) : 0);
    if (vector)
        put(vector, size_t(dimension) * sizeof(float));
}

void SearchIndexCache::Writer::addPostings(const std::vector<PostingLists::Posting>& postings)
{
    markSections(true, false);
    ++m_postingsAdded;
    putValue<quint64>(postings.size());
    put(postings.data(), postings.size() * sizeof(PostingLists::Posting));
}

Status SearchIndexCache::Writer::commit()
{
    // The parts' starts, then their numbers; parts with nothing left begin here.
    markSections(true, true);
    for (quint64 start : m_clipPartStarts)
        putValue<quint64>(start);
    for (quint64 start : m_postingPartStarts)
        putValue<quint64>(start);
    putValue<quint32>(kClipParts);
    putValue<quint32>(kPostingParts);
    const quint64 sum = m_checksum.value();
    m_buffer.insert(m_buffer.end(), reinterpret_cast<const char*>(&sum), reinterpret_cast<const char*>(&sum) + 8);
    m_buffer.insert(m_buffer.end(), kEndMagic, kEndMagic + 8);
    if (!m_failed && !m_buffer.empty() && m_file.write(m_buffer.data(), qint64(m_buffer.size())) != qint64(m_buffer.size()))
        m_failed = true;
    m_buffer.clear();
    if (m_failed || !m_file.commit()) {
        m_file.cancelWriting();
        return Error{CacheError::notWritten, QStringLiteral("Cannot write the search index cache: %1").arg(m_file.errorString())};
    }
    return {};
}

void SearchIndexCache::Writer::cancel()
{
    if (m_file.isOpen())
        m_file.cancelWriting();
}

void SearchIndexCache::Writer::put(const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    m_checksum.add(p, size);
    m_written += size;
    m_buffer.insert(m_buffer.end(), p, p + size);
    if (m_buffer.size() >= kFlushBytes)
        flush();
}

void SearchIndexCache::Writer::putString(const QString& s)
{
    putValue<quint32>(quint32(s.size()));
    put(s.utf16(), size_t(s.size()) * 2);
}

void SearchIndexCache::Writer::putText(const QString& text)
{
    const auto it = m_textIds.constFind(text);
    if (it == m_textIds.constEnd())
        m_failed = true; // a text begin() was not given: no file is better than a wrong one
    putValue<quint32>(it == m_textIds.constEnd() ? 0 : *it);
}

void SearchIndexCache::Writer::putBag(const TokenBag& bag)
{
    putValue<quint64>(bag.ids.size());
    putValue<quint32>(bag.length);
    put(bag.ids.data(), bag.ids.size() * sizeof(TokenId));
    put(bag.counts.data(), bag.counts.size() * sizeof(uint32_t));
}

void SearchIndexCache::Writer::flush()
{
    if (!m_failed && m_file.write(m_buffer.data(), qint64(m_buffer.size())) != qint64(m_buffer.size()))
        m_failed = true;
    m_buffer.clear();
}

std::optional<SearchIndexCacheContents> SearchIndexCache::read(const QString& path, const QString& storeId)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    constexpr off_t kFixed = sizeof kMagic + 8 + 16;
    if (fstat(fd, &st) != 0 || st.st_size < kFixed) {
        ::close(fd);
        return std::nullopt;
    }
    const size_t size = size_t(st.st_size);
    // Every page is read (parsed and summed), so the mapping is filled in one
    // go instead of a page fault at a time.
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED)
        return std::nullopt;
    std::shared_ptr<const void> mapping(mapped, [size](const void* p) { munmap(const_cast<void*>(p), size); });
    const char* data = static_cast<const char*>(mapped);
    const size_t body = size - 16;
    quint64 stored = 0;
    std::memcpy(&stored, data + body, 8);
    if (std::memcmp(data, kMagic, sizeof kMagic) != 0 || std::memcmp(data + body + 8, kEndMagic, 8) != 0)
        return std::nullopt;
    Reader in(data + sizeof kMagic, body - sizeof kMagic);
    if (in.value<quint32>() != kFormatVersion)
        return std::nullopt;
    in.value<quint32>();
    SearchIndexCacheContents out;
    out.header.storeId = in.string();
    out.header.analysisStamp = in.value<quint64>();
    out.header.logPosition = in.value<qint64>();
    if (in.failed() || out.header.storeId != storeId)
        return std::nullopt;
    // The checksum is summed while the rest is parsed; nothing parsed is
    // returned unless it matches. Parsing unchecked bytes is safe: every
    // count and length is bounded by the bytes left.
    std::future<bool> intact = std::async(std::launch::async, [data, body, stored] {
        ByteChecksum sum;
        sum.add(data, body);
        return sum.value() == stored;
    });
    const size_t tokens = in.count(4);
    out.vocabulary.reserve(std::min(tokens, kMostReserved));
    for (size_t i = 0; i < tokens && !in.failed(); ++i)
        out.vocabulary.push_back(in.string());
    const size_t textCount = in.count(4);
    std::vector<QString> texts;
    texts.reserve(std::min(textCount, kMostReserved));
    for (size_t i = 0; i < textCount && !in.failed(); ++i)
        texts.push_back(in.string());
    const size_t clips = in.count(kLeastClipBytes);
    if (in.failed())
        return std::nullopt;
    // The table of parts at the end: where each part begins after the first
    // clip part, then how many parts of each there are. Each part must hold
    // its items exactly and end where the next begins.
    const size_t clipsStart = size_t(in.position() - data);
    quint32 clipParts = 0;
    quint32 postingParts = 0;
    if (body - clipsStart < 8)
        return std::nullopt;
    std::memcpy(&clipParts, data + body - 8, 4);
    std::memcpy(&postingParts, data + body - 4, 4);
    if (clipParts == 0 || postingParts == 0 || clipParts > kMostParts || postingParts > kMostParts)
        return std::nullopt;
    const size_t starts = clipParts - 1 + postingParts;
    const size_t tableStart = body - 8 - 8 * starts;
    if (body - clipsStart < 8 + 8 * starts)
        return std::nullopt;
    std::vector<size_t> bounds{clipsStart};
    for (size_t i = 0; i < starts; ++i) {
        quint64 start = 0;
        std::memcpy(&start, data + tableStart + 8 * i, 8);
        if (start < bounds.back() || start > tableStart)
            return std::nullopt;
        bounds.push_back(size_t(start));
    }
    bounds.push_back(tableStart);
    // Clip part k is bounds[k]..bounds[k+1]; posting part j follows the clip parts.
    auto clipsOfPart = [&](size_t k, std::vector<CachedClip>& into) {
        const size_t first = size_t(partStart(k, clips, clipParts));
        const size_t count = size_t(partStart(k + 1, clips, clipParts)) - first;
        const size_t bytes = bounds[k + 1] - bounds[k];
        if (count > bytes / kLeastClipBytes)
            return false;
        Reader part(data + bounds[k], bytes);
        into.reserve(into.size() + std::min(count, kMostReserved));
        for (size_t i = 0; i < count && !part.failed(); ++i)
            readClip(part, tokens, texts, into.emplace_back());
        return !part.failed() && part.atEnd();
    };
    out.postings.resize(tokens);
    auto postingsOfPart = [&](size_t j) {
        const size_t at = clipParts + j;
        Reader part(data + bounds[at], bounds[at + 1] - bounds[at]);
        readPostings(part, clips, out.postings, size_t(partStart(j, tokens, postingParts)),
                     size_t(partStart(j + 1, tokens, postingParts)));
        return !part.failed() && part.atEnd();
    };
    std::vector<std::vector<CachedClip>> laterClips(clipParts - 1);
    std::vector<std::future<bool>> parts;
    for (size_t k = 1; k < clipParts; ++k)
        parts.push_back(std::async(std::launch::async, clipsOfPart, k, std::ref(laterClips[k - 1])));
    for (size_t j = 0; j < postingParts; ++j)
        parts.push_back(std::async(std::launch::async, postingsOfPart, j));
    out.clips.reserve(std::min(clips, kMostReserved));
    bool whole = clipsOfPart(0, out.clips);
    for (std::future<bool>& part : parts)
        whole = part.get() && whole;
    if (!whole || !intact.get())
        return std::nullopt;
    for (std::vector<CachedClip>& later : laterClips)
        std::move(later.begin(), later.end(), std::back_inserter(out.clips));
    out.mapping = std::move(mapping);
    return out;
}

} // namespace kovi::search
