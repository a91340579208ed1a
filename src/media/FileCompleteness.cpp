#include "FileCompleteness.h"

#include <QByteArray>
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

enum class Verdict { whole, cutShort, unknown };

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

// A PNG ends with its IEND chunk; chunks are walked by their lengths.
Verdict png(Reader& r)
{
    if (!r.skip(8))
        return Verdict::cutShort;
    for (;;) {
        quint8 head[8];
        if (!r.bytes(head, 8))
            return Verdict::cutShort;
        const quint32 length = be32(head);
        if (length > 0x7FFFFFFFu)
            return Verdict::unknown;
        if (!r.skip(qint64(length) + 4))
            return Verdict::cutShort;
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

bool isIsoMediaBox(const quint8* head)
{
    static const char* const kinds[] = {"ftyp", "moov", "mdat", "free", "skip", "wide", "pnot"};
    for (const char* kind : kinds)
        if (std::memcmp(head + 4, kind, 4) == 0)
            return true;
    return false;
}

} // namespace

std::optional<QString> incompleteFileReason(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 1)
        return std::nullopt;
    quint8 head[12] = {};
    const qint64 headLength = std::min<qint64>(12, st.st_size);
    if (::pread(fd, head, size_t(headLength), 0) != headLength)
        return std::nullopt;
    Reader from(fd, qint64(st.st_size));

    Verdict verdict = Verdict::unknown;
    const char* what = "";
    if (headLength >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) {
        verdict = jpeg(from);
        what = "JPEG image";
    } else if (headLength >= 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0) {
        verdict = png(from);
        what = "PNG image";
    } else if (headLength >= 6 && (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0)) {
        verdict = gif(from);
        what = "GIF image";
    } else if (headLength >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0) {
        verdict = qint64(le32(head + 4)) + 8 > qint64(st.st_size) ? Verdict::cutShort : Verdict::whole;
        what = "WebP image";
    } else if (headLength >= 6 && head[0] == 'B' && head[1] == 'M') {
        const qint64 declared = le32(head + 2);
        verdict = declared > qint64(st.st_size) ? Verdict::cutShort : Verdict::whole;
        what = "BMP image";
    } else if (headLength >= 8 && isIsoMediaBox(head)) {
        verdict = isoMedia(from);
        what = "media file";
    } else if (headLength >= 4 && be32(head) == 0x1A45DFA3u) {
        verdict = matroska(from);
        what = "video";
    }
    if (verdict != Verdict::cutShort || from.failed())
        return std::nullopt;
    return QStringLiteral("The file ends before its %1 does: it was cut short, or is still being written.")
        .arg(QLatin1String(what));
}

} // namespace kovi::media
