#pragma once
// The CLIP vectors of the library decoded once into one contiguous float32
// matrix (one row per slot), scored against a query with a single
// matrix-vector product. Rows whose vector is missing or of another length
// than the matrix's are marked empty. Not thread-safe: its owner locks.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace kovi::search {

// The matrix's allocator: elements added by resize() are left uninitialised,
// since every row is written or zeroed explicitly (zeroing ~200 MB only to
// overwrite it costs a pass over memory that is faulted in anyway).
template <typename T>
struct MatrixAllocator {
    using value_type = T;
    MatrixAllocator() = default;
    template <typename U>
    MatrixAllocator(const MatrixAllocator<U>&) noexcept
    {
    }
    T* allocate(size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T* p, size_t n) noexcept { std::allocator<T>().deallocate(p, n); }
    template <typename U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <typename U>
    bool operator==(const MatrixAllocator<U>&) const noexcept
    {
        return true;
    }
};

// Standard Base64 of 32-bit little-endian floats; nothing when malformed.
std::optional<std::vector<float>> decodeEmbeddingVector(const QString& base64);

// The dot product; 0 when a is empty or the lengths differ.
float embeddingSimilarity(const std::vector<float>& a, const std::vector<float>& b);

class EmbeddingMatrix {
public:
    int dimension() const { return m_dimension; }
    size_t rows() const { return m_present.size(); }
    bool hasVector(uint32_t slot) const { return slot < m_present.size() && m_present[slot]; }
    // The rows, one after another (rows() × dimension() floats).
    const float* rowData() const { return m_data.data(); }

    // Stores the vector for a slot (growing the matrix); the first vector
    // fixes the dimension. A vector of another length empties the slot.
    void set(uint32_t slot, const std::vector<float>& vector);
    // The same from floats in memory order at any alignment (a mapped file's).
    void set(uint32_t slot, const void* floats, int dimension);
    void clear(uint32_t slot);
    // Makes the matrix rows × dimension with no vector yet, room made for
    // `room` rows, for fillRow() to set every row in any order.
    void resetRows(size_t rows, int dimension, size_t room);
    // Sets a row below rows() to dimension() floats at any alignment (null:
    // none). Distinct rows may be filled from several threads at once.
    void fillRow(uint32_t slot, const void* floats);
    // Makes the memory of rows from..to (below rows()) present in one step,
    // before fillRow() writes them: a fault for each page costs more.
    void prefaultRows(size_t from, size_t to);
    // Room for this many rows, so that filling them does not move the matrix
    // (the row buffer is reserved once the first vector fixes the dimension).
    void reserveRows(size_t rows);

    // One similarity per row (rows without a vector hold 0); empty when the
    // query's length is not the matrix's dimension.
    std::vector<float> scores(const std::vector<float>& query) const;

private:
    void zeroRows(size_t from, size_t to);

    int m_dimension = 0;
    size_t m_reservedRows = 0;
    std::vector<float, MatrixAllocator<float>> m_data;
    std::vector<uint8_t> m_present;
};

} // namespace kovi::search
