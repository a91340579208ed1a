/*
 * Turns Base64 text into float vectors and keeps them in blocks by vector length, where row r of a
 * block is uris[r] and the floats starting at data[r * length]. Adding appends to both lists
 * together, and lookups and searches rely on them staying in step. A search measures the target
 * against the rows of the one block with its length and keeps a short sorted list of the best.
 */
#include "EmbeddingTable.h"

#include <QByteArray>
#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace kovi::detail {

std::optional<std::vector<float>> decodeEmbedding(const QString& base64)
{
    const auto decoded = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() < 4)
        return std::nullopt;
    const QByteArray& bytes = decoded.decoded;
    // Integer division drops a tail of one to three bytes: 10 bytes give two floats.
    std::vector<float> out(size_t(bytes.size() / 4));
    for (size_t i = 0; i < out.size(); ++i) {
        // Converted as an integer so the byte order comes out right on any machine, then copied
        // bit for bit into the float.
        const quint32 bits = qFromLittleEndian<quint32>(bytes.constData() + i * 4);
        std::memcpy(&out[i], &bits, 4);
    }
    return out;
}

void EmbeddingTable::add(const QString& uri, const QString& base64)
{
    if (auto vector = decodeEmbedding(base64))
        add(uri, *vector);
}

// A URI added twice gets two rows; vectorOf then returns the earlier one within a block, and the
// shorter vector across blocks, as the map is ordered by length.
void EmbeddingTable::add(const QString& uri, const std::vector<float>& vector)
{
    if (vector.empty())
        return;
    Block& block = m_blocks[vector.size()];
    block.uris << uri;
    block.data.insert(block.data.end(), vector.begin(), vector.end());
}

qsizetype EmbeddingTable::size() const
{
    qsizetype n = 0;
    for (const auto& [length, block] : m_blocks)
        n += block.uris.size();
    return n;
}

std::optional<std::vector<float>> EmbeddingTable::vectorOf(const QString& uri) const
{
    for (const auto& [length, block] : m_blocks) {
        const qsizetype row = block.uris.indexOf(uri);
        if (row >= 0) {
            const float* start = block.data.data() + size_t(row) * length;
            return std::vector<float>(start, start + length);
        }
    }
    return std::nullopt;
}

namespace {

// Eight running sums, so the loop is not bound by the latency of one chain
// of additions and the compiler can keep them in vector registers.
float squaredDistance(const float* a, const float* b, size_t n)
{
    float lanes[8] = {};
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (size_t k = 0; k < 8; ++k) {
            const float d = a[i + k] - b[i + k];
            lanes[k] += d * d;
        }
    float sum = 0.0F;
    // The elements past the last full eight: with n = 10, these are 8 and 9.
    for (; i < n; ++i) {
        const float d = a[i] - b[i];
        sum += d * d;
    }
    for (float lane : lanes)
        sum += lane;
    return sum;
}

} // namespace

QStringList EmbeddingTable::nearest(const std::vector<float>& target, const QString& exclude, int limit) const
{
    if (limit <= 0 || target.empty())
        return {};
    const auto found = m_blocks.find(target.size());
    if (found == m_blocks.end())
        return {};
    const Block& block = found->second;
    const size_t n = target.size();
    // The best rows so far, sorted by distance; a row enters ahead only of
    // strictly farther ones, so the earlier of two equal rows stays first.
    std::vector<std::pair<float, qsizetype>> best;
    // One place more than the limit, since a new row goes in before the farthest one is dropped.
    best.reserve(size_t(limit) + 1);
    for (qsizetype row = 0; row < block.uris.size(); ++row) {
        // The distance stays squared: leaving out the root does not change the order.
        const float d = squaredDistance(target.data(), block.data.data() + size_t(row) * n, n);
        if (best.size() == size_t(limit) && !(d < best.back().first))
            continue;
        if (block.uris[row] == exclude)
            continue;
        // With limit 2 and distances 1 and 4 kept, a new row at 1 goes in second and the 4 drops
        // out.
        const auto at = std::upper_bound(best.begin(), best.end(), d,
                                         [](float value, const auto& entry) { return value < entry.first; });
        best.insert(at, {d, row});
        if (best.size() > size_t(limit))
            best.pop_back();
    }
    QStringList out;
    for (const auto& [distance, row] : best)
        out << block.uris[row];
    return out;
}

} // namespace kovi::detail
