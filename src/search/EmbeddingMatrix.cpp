#include "EmbeddingMatrix.h"

#include <QByteArray>
#include <cblas.h>
#include <algorithm>
#include <cstring>
#include <omp.h>

namespace kovi::search {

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
    return cblas_sdot(int(a.size()), a.data(), 1, b.data(), 1);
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
    std::vector<float> out(m_present.size(), 0.0f);
    // One matrix-vector product is bound by memory bandwidth: one thread
    // does it as fast as many, and leaves no OpenMP team spinning. The
    // setting holds for the calling thread only.
    omp_set_num_threads(1);
    cblas_sgemv(CblasRowMajor, CblasNoTrans, int(m_present.size()), m_dimension, 1.0f, m_data.data(), m_dimension,
                query.data(), 1, 0.0f, out.data(), 1);
    return out;
}

} // namespace kovi::search
