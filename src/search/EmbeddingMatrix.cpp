#include "EmbeddingMatrix.h"

#include <QByteArray>
#include <algorithm>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace kovi::search {

namespace {
using Floats4 = float __attribute__((vector_size(16)));

Floats4 load4(const float* p)
{
    Floats4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The dot product of n floats at any alignment. Four sums run side by side,
// four lanes each, so that the additions do not wait on one another: a
// product over the matrix is then bound by memory alone.
float dot(const float* a, const float* b, size_t n)
{
    Floats4 s0 = {}, s1 = {}, s2 = {}, s3 = {};
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        s0 += load4(a + i) * load4(b + i);
        s1 += load4(a + i + 4) * load4(b + i + 4);
        s2 += load4(a + i + 8) * load4(b + i + 8);
        s3 += load4(a + i + 12) * load4(b + i + 12);
    }
    const Floats4 s = (s0 + s1) + (s2 + s3);
    float sum = (s[0] + s[1]) + (s[2] + s[3]);
    for (; i < n; ++i)
        sum += a[i] * b[i];
    return sum;
}
} // namespace

std::optional<std::vector<float>> decodeEmbeddingVector(const QString& base64)
{
    if (base64.isEmpty() || base64.size() % 4 != 0)
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() < 4 || decoded.decoded.size() % 4 != 0)
        return std::nullopt;
    const QByteArray& bytes = decoded.decoded;
    std::vector<float> out(size_t(bytes.size() / 4));
    for (size_t i = 0; i < out.size(); ++i) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + i * 4;
        const uint32_t bits = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        std::memcpy(&out[i], &bits, sizeof(float));
    }
    return out;
}

float embeddingSimilarity(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.empty() || a.size() != b.size())
        return 0;
    return dot(a.data(), b.data(), a.size());
}

void EmbeddingMatrix::zeroRows(size_t from, size_t to)
{
    if (m_dimension > 0 && to > from)
        std::memset(m_data.data() + from * size_t(m_dimension), 0, (to - from) * size_t(m_dimension) * sizeof(float));
}

void EmbeddingMatrix::reserveRows(size_t rows)
{
    m_reservedRows = std::max(m_reservedRows, rows);
    m_present.reserve(rows);
    if (m_dimension > 0)
        m_data.reserve(rows * size_t(m_dimension));
}

void EmbeddingMatrix::resetRows(size_t rows, int dimension, size_t room)
{
    m_dimension = std::max(dimension, 0);
    m_reservedRows = std::max(room, rows);
    m_present.clear();
    m_present.reserve(m_reservedRows);
    m_present.resize(rows, 0);
    m_data.clear();
    m_data.reserve(m_reservedRows * size_t(m_dimension));
    m_data.resize(rows * size_t(m_dimension));
}

void EmbeddingMatrix::prefaultRows(size_t from, size_t to)
{
#ifdef MADV_POPULATE_WRITE
    // Whole pages inside the rows only: a page shared with rows filled elsewhere is left to its fault.
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<uintptr_t>(m_data.data() + from * size_t(m_dimension)) + page - 1) / page * page;
    const auto end = reinterpret_cast<uintptr_t>(m_data.data() + std::min(to, rows()) * size_t(m_dimension)) / page * page;
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE); // a hint: refused, the faults come
#else
    (void)from;
    (void)to;
#endif
}

void EmbeddingMatrix::fillRow(uint32_t slot, const void* floats)
{
    float* row = m_data.data() + size_t(slot) * size_t(m_dimension);
    if (floats)
        std::memcpy(row, floats, size_t(m_dimension) * sizeof(float));
    else
        std::memset(row, 0, size_t(m_dimension) * sizeof(float));
    m_present[slot] = floats != nullptr;
}

void EmbeddingMatrix::set(uint32_t slot, const std::vector<float>& vector)
{
    set(slot, vector.data(), int(vector.size()));
}

void EmbeddingMatrix::set(uint32_t slot, const void* floats, int dimension)
{
    if (m_dimension == 0 && dimension > 0) {
        m_dimension = dimension;
        m_data.reserve(std::max(m_reservedRows, m_present.size()) * size_t(m_dimension));
        m_data.assign(m_present.size() * size_t(m_dimension), 0.0f);
    }
    const size_t rows = m_present.size();
    if (slot >= rows) {
        // resize() grows the buffers geometrically, so adding rows one by one
        // stays linear; the new rows are zeroed here but the slot's own,
        // which is written below.
        m_present.resize(size_t(slot) + 1, 0);
        if (m_dimension > 0)
            m_data.resize(m_present.size() * size_t(m_dimension));
        zeroRows(rows, slot);
    }
    if (dimension != m_dimension) {
        m_present[slot] = 0;
        zeroRows(slot, size_t(slot) + 1);
        return;
    }
    std::memcpy(m_data.data() + size_t(slot) * size_t(m_dimension), floats, size_t(dimension) * sizeof(float));
    m_present[slot] = 1;
}

void EmbeddingMatrix::clear(uint32_t slot)
{
    if (slot >= m_present.size())
        return;
    m_present[slot] = 0;
    if (m_dimension > 0)
        std::memset(m_data.data() + size_t(slot) * size_t(m_dimension), 0, size_t(m_dimension) * sizeof(float));
}

std::vector<float> EmbeddingMatrix::scores(const std::vector<float>& query) const
{
    if (m_dimension == 0 || int(query.size()) != m_dimension || m_present.empty())
        return {};
    // One thread: a product over the matrix is bound by memory bandwidth,
    // which more threads do not widen.
    std::vector<float> out(m_present.size());
    const size_t dimension = size_t(m_dimension);
    for (size_t row = 0; row < out.size(); ++row)
        out[row] = dot(m_data.data() + row * dimension, query.data(), dimension);
    return out;
}

} // namespace kovi::search
