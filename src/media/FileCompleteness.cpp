#include "FileCompleteness.h"

#include <QByteArray>
#include <QList>
#include <limits>
#include <vector>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace kovi::media {

namespace {

// Reads the file forward by offset through a small buffer. Reading past the
// end fails; ended() tells that apart from a read error.
class Reader {
public:
    Reader(int fd, qint64 size) : m_fd(fd), m_size(size) {}

    qint64 size() const { return m_size; }
    qint64 pos() const { return m_pos; }
    bool failed() const { return m_failed; }

    bool byte(quint8& out)
    {
        if (m_pos >= m_bufStart + m_bufLen && !fill())
            return false;
        out = m_buf[size_t(m_pos - m_bufStart)];
        ++m_pos;
        return true;
    }

    bool bytes(void* out, qint64 n)
    {
        auto* p = static_cast<quint8*>(out);
        for (qint64 i = 0; i < n; ++i)
            if (!byte(p[i]))
                return false;
        return true;
    }

    // Moves to an offset within the file; false for one outside it.
    bool seek(qint64 to)
    {
        if (to < 0 || to > m_size)
            return false;
        m_pos = to;
        if (m_pos < m_bufStart || m_pos >= m_bufStart + m_bufLen) {
            m_bufStart = m_pos;
            m_bufLen = 0;
        }
        return true;
    }

    // Moves on n bytes; false when that passes the end.
    bool skip(qint64 n)
    {
        if (n < 0 || n > m_size - m_pos)
            return false;
        m_pos += n;
        return true;
    }

    // Moves just past the next byte equal to b; false at the end.
    bool findByte(quint8 b)
    {
        for (;;) {
            if (m_pos >= m_bufStart + m_bufLen && !fill())
                return false;
            const quint8* from = m_buf.data() + (m_pos - m_bufStart);
            const qint64 left = m_bufStart + m_bufLen - m_pos;
            if (const void* hit = std::memchr(from, b, size_t(left))) {
                m_pos += static_cast<const quint8*>(hit) - from + 1;
                return true;
            }
            m_pos += left;
        }
    }

    quint32 be16(bool& ok)
    {
        quint8 b[2];
        ok = bytes(b, 2);
        return ok ? quint32(b[0]) << 8 | b[1] : 0;
    }

private:
    bool fill()
    {
        if (m_pos >= m_size)
            return false;
        const qint64 want = std::min<qint64>(qint64(m_buf.size()), m_size - m_pos);
        ssize_t got = -1;
        do
            got = ::pread(m_fd, m_buf.data(), size_t(want), off_t(m_pos));
        while (got < 0 && errno == EINTR);
        if (got <= 0) {
            m_failed = got < 0;
            return false;
        }
        m_bufStart = m_pos;
        m_bufLen = got;
        return true;
    }

    int m_fd;
    qint64 m_size;
    qint64 m_pos = 0;
    qint64 m_bufStart = 0;
    qint64 m_bufLen = 0;
    bool m_failed = false;
    std::vector<quint8> m_buf = std::vector<quint8>(65536);
};

enum class Verdict { whole, cutShort, damaged, unknown };

// Up to n bytes of the file from offset at (fewer at its end); nothing on a
// read error.
std::optional<QByteArray> readAt(int fd, qint64 at, qint64 n)
{
    QByteArray out(qsizetype(std::max<qint64>(n, 0)), Qt::Uninitialized);
    qint64 got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, out.data() + got, size_t(n - got), off_t(at + got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return std::nullopt;
        if (r == 0)
            break;
        got += r;
    }
    out.truncate(qsizetype(got));
    return out;
}

quint32 be32(const quint8* p) { return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3]; }
quint32 le32(const quint8* p) { return quint32(p[3]) << 24 | quint32(p[2]) << 16 | quint32(p[1]) << 8 | p[0]; }

// A JPEG ends with its EOI marker: the segments are walked by their lengths,
// and each scan's data is searched for the marker that ends it.
Verdict jpeg(Reader& r)
{
    if (!r.skip(2))
        return Verdict::cutShort;
    for (;;) {
        quint8 b = 0;
        // Decoders pass over stray bytes before a marker, and so does this.
        if (!r.findByte(0xFF))
            return Verdict::cutShort;
        do
            if (!r.byte(b))
                return Verdict::cutShort;
        while (b == 0xFF);
        if (b == 0xD9)
            return Verdict::whole;
        if (b == 0x00 || b == 0x01 || (b >= 0xD0 && b <= 0xD7))
            continue; // stuffed byte or restart marker inside a scan; no length
        bool ok = false;
        const quint32 length = r.be16(ok);
        if (!ok)
            return Verdict::cutShort;
        if (length < 2)
            return Verdict::unknown;
        // A scan's data follows its header: the search above passes over it.
        if (!r.skip(length - 2))
            return Verdict::cutShort;
    }
}

bool isPngChunkType(const quint8* type)
{
    for (int i = 0; i < 4; ++i)
        if (!((type[i] >= 'A' && type[i] <= 'Z') || (type[i] >= 'a' && type[i] <= 'z')))
            return false;
    return true;
}

// A PNG ends with its IEND chunk; chunks are walked by their lengths. A
// chunk whose type is not one (the length before it was off), or a walk
// that runs past the end of a file that ends with its IEND chunk after all,
// is damage, not a cut.
Verdict png(Reader& r, int fd)
{
    if (!r.skip(8))
        return Verdict::cutShort;
    const auto endsWithIend = [&] {
        static const char iend[] = "\0\0\0\0IEND\xAE\x42\x60\x82";
        const qint64 tail = 4096;
        const qint64 from = std::max(r.pos(), r.size() - tail);
        const auto bytes = readAt(fd, from, r.size() - from);
        return bytes && bytes->contains(QByteArrayView(iend, 12));
    };
    for (;;) {
        quint8 head[8];
        if (!r.bytes(head, 8))
            return Verdict::cutShort;
        if (!isPngChunkType(head + 4))
            return Verdict::damaged;
        const quint32 length = be32(head);
        if (length > 0x7FFFFFFFu)
            return Verdict::damaged;
        if (!r.skip(qint64(length) + 4))
            return endsWithIend() ? Verdict::damaged : Verdict::cutShort;
        if (std::memcmp(head + 4, "IEND", 4) == 0)
            return Verdict::whole;
    }
}

bool gifSubBlocks(Reader& r)
{
    for (;;) {
        quint8 n = 0;
        if (!r.byte(n))
            return false;
        if (n == 0)
            return true;
        if (!r.skip(n))
            return false;
    }
}

// A GIF ends with its trailer byte after its last block.
Verdict gif(Reader& r)
{
    quint8 screen[13];
    if (!r.bytes(screen, 13))
        return Verdict::cutShort;
    if ((screen[10] & 0x80) && !r.skip(3 * (2 << (screen[10] & 7))))
        return Verdict::cutShort;
    for (;;) {
        quint8 b = 0;
        if (!r.byte(b))
            return Verdict::cutShort;
        if (b == 0x3B)
            return Verdict::whole;
        if (b == 0x21) {
            if (!r.skip(1) || !gifSubBlocks(r))
                return Verdict::cutShort;
        } else if (b == 0x2C) {
            quint8 d[9];
            if (!r.bytes(d, 9))
                return Verdict::cutShort;
            if ((d[8] & 0x80) && !r.skip(3 * (2 << (d[8] & 7))))
                return Verdict::cutShort;
            if (!r.skip(1) || !gifSubBlocks(r))
                return Verdict::cutShort;
        } else {
            return Verdict::unknown;
        }
    }
}

// An ISO media file is a sequence of boxes, each with its size; the last
// must end within the file, and a video needs its index ("moov"), an
// image its "meta". A box of size 0 runs to the end of the file.
Verdict isoMedia(Reader& r)
{
    bool moov = false, meta = false;
    while (r.pos() < r.size()) {
        const qint64 at = r.pos();
        if (r.size() - at < 8) {
            // Padding after the last box is zeros; anything else is a cut header.
            quint8 b = 0;
            while (r.byte(b))
                if (b != 0)
                    return Verdict::cutShort;
            break;
        }
        quint8 head[8];
        if (!r.bytes(head, 8))
            return Verdict::cutShort;
        qint64 size = be32(head);
        qint64 header = 8;
        if (size == 1) {
            quint8 large[8];
            if (!r.bytes(large, 8))
                return Verdict::cutShort;
            const quint64 v = quint64(be32(large)) << 32 | be32(large + 4);
            if (v > quint64(std::numeric_limits<qint64>::max()))
                return Verdict::cutShort;
            size = qint64(v);
            header = 16;
        } else if (size == 0) {
            size = r.size() - at;
        }
        if (size < header)
            return Verdict::unknown;
        if (size > r.size() - at)
            return Verdict::cutShort;
        moov = moov || std::memcmp(head + 4, "moov", 4) == 0;
        meta = meta || std::memcmp(head + 4, "meta", 4) == 0;
        if (!r.skip(size - header))
            return Verdict::cutShort;
    }
    return moov || meta ? Verdict::whole : Verdict::cutShort;
}

// Matroska's EBML variable-length integer; all value bits set means "unknown".
bool ebmlNumber(Reader& r, quint64& value, bool& unknown, bool keepMarker)
{
    quint8 first = 0;
    if (!r.byte(first) || first == 0)
        return false;
    int length = 1;
    while (!(first & (0x80 >> (length - 1))))
        ++length;
    quint64 v = keepMarker ? first : first & (0xFF >> length);
    bool allOnes = (first & (0xFF >> length)) == (0xFF >> length);
    for (int i = 1; i < length; ++i) {
        quint8 b = 0;
        if (!r.byte(b))
            return false;
        v = v << 8 | b;
        allOnes = allOnes && b == 0xFF;
    }
    value = v;
    unknown = !keepMarker && allOnes;
    return true;
}

// A Matroska or WebM file declares its segment's size (unless written live).
Verdict matroska(Reader& r)
{
    quint64 id = 0, size = 0;
    bool unknown = false;
    if (!ebmlNumber(r, id, unknown, true) || !ebmlNumber(r, size, unknown, false))
        return Verdict::cutShort;
    if (unknown || !r.skip(qint64(std::min<quint64>(size, quint64(r.size())))))
        return unknown ? Verdict::unknown : Verdict::cutShort;
    if (!ebmlNumber(r, id, unknown, true) || !ebmlNumber(r, size, unknown, false))
        return Verdict::cutShort;
    if (id != 0x18538067 || unknown)
        return Verdict::unknown;
    return size > quint64(r.size() - r.pos()) ? Verdict::cutShort : Verdict::whole;
}

// A TIFF's directories, and the values and image data they point at, lie
// within the file: a writer that puts its directory first has written it
// before the data, one that puts it last has not written it yet (the header
// points nowhere). Classic TIFF and BigTIFF, either byte order.
class Tiff {
public:
    Tiff(Reader& r, bool bigEndian, bool big) : m_r(r), m_bigEndian(bigEndian), m_big(big) {}

    Verdict check()
    {
        // The header: byte order, 42 (or 43, 8, 0), the first directory.
        if (!m_r.seek(m_big ? 8 : 4))
            return Verdict::cutShort;
        quint64 next = 0;
        if (!offset(next))
            return Verdict::cutShort;
        if (next == 0)
            return Verdict::cutShort; // no directory written yet
        QList<quint64> seen;
        while (next != 0) {
            if (seen.size() >= kMaxDirectories || seen.contains(next))
                return Verdict::unknown;
            seen << next;
            const Verdict v = directory(next);
            if (v != Verdict::whole)
                return v;
        }
        return Verdict::whole;
    }

private:
    static constexpr int kMaxDirectories = 1024;
    // Beyond this many strips or tiles the data's extent is left unchecked.
    static constexpr quint64 kMaxPieces = 1 << 16;
    // Entries and values read in all, whatever the directories claim (they
    // may overlap): past it, the file is left to its decoder.
    static constexpr quint64 kMaxReads = quint64(1) << 22;

    bool spend(quint64 n)
    {
        if (n > m_budget)
            return false;
        m_budget -= n;
        return true;
    }

    quint64 read(const quint8* p, int n) const
    {
        quint64 v = 0;
        for (int i = 0; i < n; ++i)
            v = m_bigEndian ? v << 8 | p[i] : v | quint64(p[i]) << (8 * i);
        return v;
    }
    bool number(quint64& out, int n)
    {
        quint8 b[8];
        if (!m_r.bytes(b, n))
            return false;
        out = read(b, n);
        return true;
    }
    bool offset(quint64& out) { return number(out, m_big ? 8 : 4); }
    bool within(quint64 at, quint64 length) const
    {
        const quint64 size = quint64(m_r.size());
        return at <= size && length <= size - at;
    }

    static int typeSize(quint64 type)
    {
        switch (type) {
        case 1: case 2: case 6: case 7: return 1; // BYTE ASCII SBYTE UNDEFINED
        case 3: case 8: return 2;                 // SHORT SSHORT
        case 4: case 9: case 11: case 13: return 4; // LONG SLONG FLOAT IFD
        case 5: case 10: case 12: case 16: case 17: case 18: return 8; // RATIONAL … IFD8
        default: return 0;
        }
    }

    struct Pieces {
        quint64 type = 0, count = 0, at = 0;
        bool inlined = false;
        quint8 value[8] = {};
    };

    // One directory: its entries, then where the next one is.
    Verdict directory(quint64& next)
    {
        const int countBytes = m_big ? 8 : 2, entryBytes = m_big ? 20 : 12, inlineBytes = m_big ? 8 : 4;
        if (!within(next, quint64(countBytes)))
            return Verdict::cutShort;
        m_r.seek(qint64(next));
        quint64 entries = 0;
        if (!number(entries, countBytes))
            return Verdict::cutShort;
        if (entries == 0)
            return Verdict::damaged;
        if (entries > quint64(m_r.size()) / quint64(entryBytes) || !within(quint64(m_r.pos()), entries * entryBytes + inlineBytes))
            return Verdict::cutShort;
        if (!spend(entries))
            return Verdict::unknown;
        Pieces offsets, lengths;
        for (quint64 i = 0; i < entries; ++i) {
            quint8 e[20];
            if (!m_r.bytes(e, entryBytes))
                return Verdict::cutShort;
            const quint64 tag = read(e, 2), type = read(e + 2, 2);
            const quint64 count = read(e + 4, m_big ? 8 : 4);
            const quint8* value = e + (m_big ? 12 : 8);
            const int size = typeSize(type);
            if (size == 0)
                continue; // a type this check does not know: its values are not looked at
            if (count > quint64(m_r.size()) / quint64(size))
                return Verdict::cutShort;
            const quint64 bytes = count * quint64(size);
            const bool inlined = bytes <= quint64(inlineBytes);
            const quint64 at = inlined ? 0 : read(value, inlineBytes);
            if (!inlined && !within(at, bytes))
                return Verdict::cutShort;
            if (tag == 273 || tag == 324 || tag == 279 || tag == 325) {
                Pieces& p = (tag == 273 || tag == 324) ? offsets : lengths;
                p.type = type;
                p.count = count;
                p.at = at;
                p.inlined = inlined;
                std::memcpy(p.value, value, size_t(inlineBytes));
            }
        }
        if (!offset(next))
            return Verdict::cutShort;
        return dataWithin(offsets, lengths);
    }

    // Each strip or tile ends within the file.
    Verdict dataWithin(const Pieces& offsets, const Pieces& lengths)
    {
        if (offsets.count == 0 || offsets.count != lengths.count || offsets.count > kMaxPieces)
            return Verdict::whole;
        if (!spend(2 * offsets.count))
            return Verdict::unknown;
        const auto values = [this](const Pieces& p) -> std::optional<std::vector<quint64>> {
            const int size = typeSize(p.type);
            if (p.type != 3 && p.type != 4 && p.type != 16)
                return std::nullopt;
            std::vector<quint64> out;
            out.reserve(size_t(p.count));
            const qint64 back = m_r.pos();
            if (!p.inlined)
                m_r.seek(qint64(p.at));
            for (quint64 i = 0; i < p.count; ++i) {
                quint8 b[8];
                if (p.inlined)
                    std::memcpy(b, p.value + i * quint64(size), size_t(size));
                else if (!m_r.bytes(b, size))
                    return std::nullopt;
                out.push_back(read(b, size));
            }
            m_r.seek(back);
            return out;
        };
        const auto at = values(offsets), length = values(lengths);
        if (!at || !length)
            return Verdict::unknown;
        for (size_t i = 0; i < at->size(); ++i)
            if (!within((*at)[i], (*length)[i]))
                return Verdict::cutShort;
        return Verdict::whole;
    }

    Reader& m_r;
    const bool m_bigEndian;
    const bool m_big;
    quint64 m_budget = kMaxReads;
};

// A PDF's writer puts "%%EOF" last, so a file without one in its tail is still
// being written. A cross-reference that is missing or points wrong is left to
// the renderer, which rebuilds it by scanning the file. Only the tail is read.
Verdict pdf(int fd, qint64 size)
{
    const qint64 tail = 8192;
    const qint64 from = std::max<qint64>(0, size - tail);
    const auto bytes = readAt(fd, from, size - from);
    if (!bytes)
        return Verdict::unknown;
    return bytes->contains("%%EOF") ? Verdict::whole : Verdict::cutShort;
}

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool endsName(char c) { return isXmlSpace(c) || c == '>' || c == '/'; }

// An SVG ends with the end tag of its root element (after which only
// comments, processing instructions and white space may follow). The root
// is found in the file's head, its end tag in the tail.
Verdict svg(int fd, qint64 size)
{
    const qint64 headBytes = 65536, tailBytes = 8192;
    const auto headRead = readAt(fd, 0, std::min(size, headBytes));
    if (!headRead)
        return Verdict::unknown;
    const QByteArray& head = *headRead;
    const bool headIsFile = head.size() == size;
    qsizetype i = head.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    // Just past the next `text` from `at`, or -1.
    const auto past = [&head](const char* text, qsizetype at) -> qsizetype {
        const qsizetype k = head.indexOf(text, at);
        return k < 0 ? -1 : k + qsizetype(std::strlen(text));
    };
    // The prolog: declaration, comments, processing instructions, doctype
    // (with its internal subset in brackets).
    for (;;) {
        while (i < head.size() && isXmlSpace(head[i]))
            ++i;
        qsizetype end = -1;
        if (head.mid(i, 4) == "<!--") {
            end = past("-->", i + 4);
        } else if (head.mid(i, 2) == "<?") {
            end = past("?>", i + 2);
        } else if (head.mid(i, 9) == "<!DOCTYPE") {
            const qsizetype subset = head.indexOf('[', i), close = head.indexOf('>', i);
            const qsizetype after = subset >= 0 && (close < 0 || subset < close) ? past("]", subset) : i;
            end = after < 0 ? -1 : past(">", after);
        } else {
            break;
        }
        if (end < 0)
            return headIsFile ? Verdict::cutShort : Verdict::unknown;
        i = end;
    }
    if (i >= head.size() || head[i] != '<')
        return Verdict::unknown;
    qsizetype nameEnd = i + 1;
    while (nameEnd < head.size() && !endsName(head[nameEnd]))
        ++nameEnd;
    const QByteArray root = head.mid(i + 1, nameEnd - i - 1);
    if (root != "svg" && !root.endsWith(":svg"))
        return Verdict::unknown; // not an SVG
    // The end of the root's start tag, past its quoted attribute values.
    qsizetype at = nameEnd;
    char quote = 0;
    for (; at < head.size(); ++at) {
        const char c = head[at];
        if (quote)
            quote = c == quote ? 0 : quote;
        else if (c == '"' || c == '\'')
            quote = c;
        else if (c == '>')
            break;
    }
    if (at >= head.size())
        return headIsFile ? Verdict::cutShort : Verdict::unknown;
    if (head[at - 1] == '/')
        return Verdict::whole; // an empty root, closed in its start tag
    const qint64 from = std::max<qint64>(at + 1, size - tailBytes);
    const auto tailRead = readAt(fd, from, size - from);
    if (!tailRead)
        return Verdict::unknown;
    QByteArray tail = *tailRead;
    for (;;) {
        while (!tail.isEmpty() && isXmlSpace(tail.back()))
            tail.chop(1);
        qsizetype open = -1;
        if (tail.endsWith("-->"))
            open = tail.lastIndexOf("<!--");
        else if (tail.endsWith("?>"))
            open = tail.lastIndexOf("<?");
        else
            break;
        if (open < 0)
            return Verdict::cutShort;
        tail.truncate(open);
    }
    const qsizetype endTag = tail.lastIndexOf("</");
    if (endTag < 0 || !tail.endsWith('>'))
        return Verdict::cutShort;
    return tail.mid(endTag + 2, tail.size() - endTag - 3).trimmed() == root ? Verdict::whole : Verdict::cutShort;
}

// Whether the head may be the start of an SVG: markup, after a byte order
// mark and white space. svg() tells by the root element's name.
bool mayBeSvg(const quint8* head, qint64 length)
{
    qint64 i = length >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF ? 3 : 0;
    while (i < length && isXmlSpace(char(head[i])))
        ++i;
    return i < length && head[i] == '<';
}

bool isIsoMediaBox(const quint8* head)
{
    static const char* const kinds[] = {"ftyp", "moov", "mdat", "free", "skip", "wide", "pnot"};
    for (const char* kind : kinds)
        if (std::memcmp(head + 4, kind, 4) == 0)
            return true;
    return false;
}

} // namespace

std::optional<StructureFault> structureFault(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 1)
        return std::nullopt;
    quint8 head[12] = {};
    const qint64 headLength = std::min<qint64>(12, st.st_size);
    if (::pread(fd, head, size_t(headLength), 0) != headLength)
        return std::nullopt;
    const qint64 size = qint64(st.st_size);
    Reader from(fd, size);

    Verdict verdict = Verdict::unknown;
    const char* what = "";
    if (headLength >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) {
        verdict = jpeg(from);
        what = "JPEG image";
    } else if (headLength >= 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0) {
        verdict = png(from, fd);
        what = "PNG image";
    } else if (headLength >= 6 && (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0)) {
        verdict = gif(from);
        what = "GIF image";
    } else if (headLength >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0) {
        verdict = qint64(le32(head + 4)) + 8 > size ? Verdict::cutShort : Verdict::whole;
        what = "WebP image";
    } else if (headLength >= 6 && head[0] == 'B' && head[1] == 'M') {
        const qint64 declared = le32(head + 2);
        verdict = declared > size ? Verdict::cutShort : Verdict::whole;
        what = "BMP image";
    } else if (headLength >= 8 && isIsoMediaBox(head)) {
        verdict = isoMedia(from);
        what = "media file";
    } else if (headLength >= 4 && be32(head) == 0x1A45DFA3u) {
        verdict = matroska(from);
        what = "video";
    } else if (headLength >= 4 && (std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0)) {
        verdict = Tiff(from, head[0] == 'M', false).check();
        what = "TIFF image";
    } else if (headLength >= 8 && (std::memcmp(head, "II+\0\x08\0\0\0", 8) == 0 || std::memcmp(head, "MM\0+\0\x08\0\0", 8) == 0)) {
        verdict = Tiff(from, head[0] == 'M', true).check();
        what = "TIFF image";
    } else if (headLength >= 5 && std::memcmp(head, "%PDF-", 5) == 0) {
        verdict = pdf(fd, size);
        what = "PDF document";
    } else if (mayBeSvg(head, headLength)) {
        verdict = svg(fd, size);
        what = "SVG document";
    }
    if (from.failed())
        return std::nullopt;
    switch (verdict) {
    case Verdict::whole:
    case Verdict::unknown: return std::nullopt;
    case Verdict::cutShort:
        return StructureFault{StructureFault::Kind::cutShort,
                              QStringLiteral("The file ends before its %1 does: it was cut short, or is still being written.")
                                  .arg(QLatin1String(what))};
    case Verdict::damaged:
        return StructureFault{StructureFault::Kind::damaged,
                              QStringLiteral("The file's %1 is damaged: its parts don't fit together, so it can't be read.")
                                  .arg(QLatin1String(what))};
    }
    return std::nullopt;
}

} // namespace kovi::media
