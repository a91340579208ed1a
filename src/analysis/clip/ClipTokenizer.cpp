/*
 * Turns text into the fixed-length id sequence of the text encoder by byte-level pair merging.
 * Loading reads the merges file, plain or gzipped, and derives two tables from it: symbol to id,
 * and pair to rank. Encoding cleans and lowercases the text, cuts it into chunks with the pattern,
 * maps each chunk's bytes to printable characters, merges them by rank and looks up the ids. Ids
 * follow from the order in which symbols are added, so that order must match the one the model was
 * trained with.
 */
#include "ClipTokenizer.h"

#include <QFile>
#include <algorithm>
#include <climits>
#include <zlib.h>

namespace kovi::analysis {

namespace {

constexpr char kStartToken[] = "<|startoftext|>";
constexpr char kEndToken[] = "<|endoftext|>";
// Marks the last symbol of a chunk, so the same letters get different ids inside a word and at its
// end.
constexpr char kEndOfWord[] = "</w>";
// The merges file inflates to under 2 MB; anything far larger is not one.
constexpr qsizetype kMaxInflatedBytes = 64 * 1024 * 1024;

std::string utf8Of(char32_t codePoint)
{
    return QString::fromUcs4(&codePoint, 1).toStdString();
}

bool isGzip(const QByteArray& bytes)
{
    return bytes.size() >= 2 && uchar(bytes[0]) == 0x1f && uchar(bytes[1]) == 0x8b;
}

std::optional<QByteArray> inflateGzip(const QByteArray& compressed)
{
    z_stream stream{};
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
    // format.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.constData()));
    stream.avail_in = uInt(compressed.size());
    QByteArray out;
    char buffer[1 << 16];
    int rc = Z_OK;
    // Input that stops early makes inflate() return an error instead of Z_STREAM_END, so a
    // truncated file yields nothing and not a partial table.
    while (rc == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        rc = inflate(&stream, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END)
            break;
        out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
        // Checked after each block of at most 64 KiB, so the output passes the limit by no more
        // than one block before the loop ends as a failure.
        if (out.size() > kMaxInflatedBytes)
            rc = Z_DATA_ERROR;
    }
    inflateEnd(&stream);
    if (rc != Z_STREAM_END)
        return std::nullopt;
    return out;
}

// The UTF-8 characters of a string, one string each.
std::vector<std::string> splitCharacters(const std::string& text)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        size_t n = 1;
        // The lead byte gives the length of the character: 0xC4 starts one of two bytes, 0xE2 one
        // of three.
        const auto lead = uchar(text[i]);
        if (lead >= 0xF0)
            n = 4;
        else if (lead >= 0xE0)
            n = 3;
        else if (lead >= 0xC0)
            n = 2;
        // Keeps a character cut off at the end of the string within bounds.
        n = std::min(n, text.size() - i);
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

std::vector<std::string> splitOnSpaces(const std::string& line)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= line.size()) {
        // With no space left, end becomes the line's length and start moves past it, which ends
        // the loop. Consecutive spaces give no empty parts.
        const size_t end = std::min(line.find(' ', start), line.size());
        if (end > start)
            parts.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string pairKey(const std::string& a, const std::string& b)
{
    return a + ' ' + b;
}

} // namespace

namespace {

// The bytes in the table's order: the printable ones first, then the rest.
std::vector<int> byteOrder()
{
    // The three ranges hold 94 + 12 + 82 = 188 bytes; the other 68 follow in ascending order. Both
    // the character mapping and the token ids depend on this order.
    std::vector<int> order;
    std::vector<bool> listed(256, false);
    for (auto [first, last] : {std::pair{33, 126}, std::pair{161, 172}, std::pair{174, 255}}) {
        for (int b = first; b <= last; ++b) {
            order.push_back(b);
            listed[size_t(b)] = true;
        }
    }
    for (int b = 0; b < 256; ++b) {
        if (!listed[size_t(b)])
            order.push_back(b);
    }
    return order;
}

} // namespace

std::vector<std::string> ClipTokenizer::bytesToUnicode()
{
    // The n-th byte beyond the printable ones maps to code point 256 + n.
    std::vector<std::string> table(256);
    const std::vector<int> order = byteOrder();
    for (size_t i = 0; i < order.size(); ++i) {
        const int b = order[i];
        // The first 188 bytes keep their own value as code point. The space, byte 32, is at index
        // 220 and becomes 256 + 32 = 288. No mapped character is a space, which lets pairKey() and
        // bpe() use one as separator.
        table[size_t(b)] = utf8Of(i < 188 ? char32_t(b) : char32_t(256 + (i - 188)));
    }
    return table;
}

std::optional<ClipTokenizer> ClipTokenizer::fromFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (isGzip(bytes)) {
        auto inflated = inflateGzip(bytes);
        if (!inflated)
            return std::nullopt;
        bytes = std::move(*inflated);
    }
    return fromText(bytes);
}

std::optional<ClipTokenizer> ClipTokenizer::fromText(const QByteArray& utf8)
{
    // Valid UTF-8 round-trips unchanged; anything else is refused.
    if (QString::fromUtf8(utf8).toUtf8() != utf8)
        return std::nullopt;

    std::vector<std::string> lines;
    {
        const std::string text = utf8.toStdString();
        size_t start = 0;
        while (true) {
            const size_t end = text.find('\n', start);
            lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }

    std::vector<std::pair<std::string, std::string>> merges;
    // The first line of the file is a header and is skipped; the extra 1 makes up for it, so up to
    // kMaxMergeLines lines after it are read.
    const size_t lastLine = std::min(lines.size(), size_t(kMaxMergeLines) + 1);
    for (size_t i = 1; i < lastLine; ++i) {
        auto parts = splitOnSpaces(lines[i]);
        // A line without exactly two parts is left out and uses up neither an id nor a rank.
        if (parts.size() == 2)
            merges.emplace_back(std::move(parts[0]), std::move(parts[1]));
    }

    ClipTokenizer t;
    t.m_byteEncoder = bytesToUnicode();
    int id = 0;
    // Ids count up with each call: 0–255 for the bytes, 256–511 for the bytes ending a word, then
    // one per merge from 512, and last the start and end markers. A symbol added twice keeps the
    // later id, and the count still advances.
    auto add = [&](const std::string& symbol) { t.m_encoder[symbol] = id++; };
    const std::vector<int> order = byteOrder();
    for (int b : order)
        add(t.m_byteEncoder[size_t(b)]);
    for (int b : order)
        add(t.m_byteEncoder[size_t(b)] + kEndOfWord);
    for (const auto& [a, b] : merges)
        add(a + b);
    add(kStartToken);
    add(kEndToken);
    // The position in the file is the rank; a lower one is merged earlier.
    for (size_t rank = 0; rank < merges.size(); ++rank)
        t.m_bpeRanks[pairKey(merges[rank].first, merges[rank].second)] = int(rank);

    const auto sot = t.tokenId(kStartToken);
    const auto eot = t.tokenId(kEndToken);
    if (!sot || !eot)
        return std::nullopt;
    t.m_sot = *sot;
    t.m_eot = *eot;

    // Alternatives are tried from left to right, so the markers and the contractions come before
    // the general classes. Digits match one at a time: "it's 42" gives "it", "'s", "4" and "2".
    // Whitespace matches nothing and only separates.
    t.m_pattern = QRegularExpression(
        QStringLiteral(R"(<\|startoftext\|>|<\|endoftext\|>|'s|'t|'re|'ve|'m|'ll|'d|\p{L}+|\p{N}|[^\s\p{L}\p{N}]+)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    if (!t.m_pattern.isValid())
        return std::nullopt;
    t.m_pattern.optimize();
    return t;
}

std::optional<int> ClipTokenizer::tokenId(const std::string& symbol) const
{
    const auto it = m_encoder.find(symbol);
    if (it == m_encoder.end())
        return std::nullopt;
    return it->second;
}

QString ClipTokenizer::cleanText(const QString& text)
{
    static const QRegularExpression whitespace(QStringLiteral(R"(\s+)"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    QString out = text;
    out.replace(whitespace, QStringLiteral(" "));
    return out.trimmed();
}

// Returns the merged symbols joined by spaces. With the merges "l o" and "lo w</w>" in that order,
// "low" goes from l, o, w</w> to lo, w</w> and ends as low</w>.
std::string ClipTokenizer::bpe(const std::string& mappedChunk) const
{
    std::vector<std::string> symbols = splitCharacters(mappedChunk);
    if (symbols.empty())
        return mappedChunk;
    symbols.back() += kEndOfWord;

    while (symbols.size() > 1) {
        int bestRank = INT_MAX;
        size_t best = 0;
        for (size_t i = 0; i + 1 < symbols.size(); ++i) {
            const auto it = m_bpeRanks.find(pairKey(symbols[i], symbols[i + 1]));
            // The strict comparison keeps the leftmost pair when the same one occurs again.
            if (it != m_bpeRanks.end() && it->second < bestRank) {
                bestRank = it->second;
                best = i;
            }
        }
        if (bestRank == INT_MAX)
            break;
        const std::string left = symbols[best];
        const std::string right = symbols[best + 1];
        std::vector<std::string> merged;
        merged.reserve(symbols.size());
        // Joins every occurrence of the chosen pair in one pass, without overlap: a, a, a becomes
        // aa, a.
        for (size_t i = 0; i < symbols.size();) {
            if (i + 1 < symbols.size() && symbols[i] == left && symbols[i + 1] == right) {
                merged.push_back(left + right);
                i += 2;
            } else {
                merged.push_back(std::move(symbols[i]));
                i += 1;
            }
        }
        symbols = std::move(merged);
    }

    std::string out;
    for (size_t i = 0; i < symbols.size(); ++i) {
        if (i)
            out += ' ';
        out += symbols[i];
    }
    return out;
}

// The result has exactly kContextLength ids: start marker, text, end marker, then zeros. Empty
// text gives just the two markers and the padding.
std::vector<int32_t> ClipTokenizer::encode(const QString& text) const
{
    std::vector<int32_t> ids{m_sot};
    const QString cleaned = cleanText(text).toLower();
    auto matches = m_pattern.globalMatch(cleaned);
    while (matches.hasNext()) {
        const QByteArray bytes = matches.next().captured().toUtf8();
        std::string mapped;
        for (char byte : bytes)
            mapped += m_byteEncoder[uchar(byte)];
        for (const std::string& symbol : splitOnSpaces(bpe(mapped))) {
            if (const auto id = tokenId(symbol))
                ids.push_back(*id);
        }
    }
    ids.push_back(m_eot);
    if (ids.size() > size_t(kContextLength)) {
        ids.resize(kContextLength);
        // Cutting a long text drops its end marker, so the last id kept is overwritten with it.
        ids.back() = m_eot;
    }
    // Zero is also the id of the first byte symbol, "!"; padding is told apart by coming after the
    // end marker.
    ids.resize(kContextLength, 0);
    return ids;
}

} // namespace kovi::analysis
