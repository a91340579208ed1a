#pragma once
// The byte-level BPE tokenizer of the CLIP text encoder: any text becomes
// exactly 77 token ids (start token, the BPE ids of the text, end token, then
// zeros). Built once from the CLIP merges file (plain text or gzip) and
// immutable afterwards, so one instance may be shared between threads.
#include <QRegularExpression>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kovi::analysis {

class ClipTokenizer {
public:
    static constexpr int kContextLength = 77;
    // Merge lines read after the header line; later lines are ignored.
    static constexpr int kMaxMergeLines = 48894;

    // Nothing when the file cannot be read, is not UTF-8, lacks the special
    // tokens, or is a gzip stream that does not inflate.
    static std::optional<ClipTokenizer> fromFile(const QString& path);
    // The merges file's text (header line first).
    static std::optional<ClipTokenizer> fromText(const QByteArray& utf8);

    std::vector<int32_t> encode(const QString& text) const;

    // Runs of white space become one space; the ends are trimmed.
    static QString cleanText(const QString& text);
    // BPE of one chunk already mapped through the byte table: its symbols
    // joined by single spaces.
    std::string bpe(const std::string& mappedChunk) const;
    // The 256 byte-table characters (UTF-8), in byte order.
    static std::vector<std::string> bytesToUnicode();

    int startToken() const { return m_sot; }
    int endToken() const { return m_eot; }
    int vocabularySize() const { return int(m_encoder.size()); }
    std::optional<int> tokenId(const std::string& symbol) const;

private:
    ClipTokenizer() = default;

    std::unordered_map<std::string, int> m_encoder;
    std::unordered_map<std::string, int> m_bpeRanks; // key: left + ' ' + right
    std::vector<std::string> m_byteEncoder;          // byte -> UTF-8 of its table character
    QRegularExpression m_pattern;
    int m_sot = 0;
    int m_eot = 0;
};

} // namespace kovi::analysis
