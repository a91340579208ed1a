#pragma once
// The image embeddings of the library as plain values: one contiguous float
// block per vector length, each row named by its clip's object URI. Made on a
// worker from (URI, Base64 embedding) pairs; read-only afterwards, so any
// thread may search it.
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <vector>

namespace kovi::detail {

class EmbeddingTable {
public:
    // Adds a clip's Base64 embedding (little-endian float32); malformed or
    // shorter than one float: skipped.
    void add(const QString& uri, const QString& base64);
    void add(const QString& uri, const std::vector<float>& vector);

    qsizetype size() const;
    std::optional<std::vector<float>> vectorOf(const QString& uri) const;

    // Up to `limit` URIs nearest to `target` by Euclidean distance, nearest
    // first, `exclude` left out. Only rows of the target's length are
    // compared. Equal distances keep the order the rows were added in.
    QStringList nearest(const std::vector<float>& target, const QString& exclude, int limit) const;

private:
    struct Block {
        QStringList uris;
        std::vector<float> data;
    };
    std::map<size_t, Block> m_blocks;
};

// Decodes standard Base64 of little-endian float32 values; nothing when the
// text is malformed (white space included) or shorter than one float.
std::optional<std::vector<float>> decodeEmbedding(const QString& base64);

} // namespace kovi::detail
