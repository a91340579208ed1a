/*
 * Turns a vector into text and back, fixing the byte order so that the text means the same on
 * every machine.
 */
#include "EmbeddingText.h"

#include <QByteArray>
#include <QtEndian>

namespace kovi::analysis {

QString vectorToBase64(const std::vector<float>& vector)
{
    QByteArray bytes(qsizetype(vector.size() * 4), Qt::Uninitialized);
    for (size_t i = 0; i < vector.size(); ++i)
        qToLittleEndian<float>(vector[i], bytes.data() + i * 4);
    return QString::fromLatin1(bytes.toBase64());
}

std::optional<std::vector<float>> vectorFromBase64(const QString& text)
{
    const auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray& bytes = result.decoded;
    if (!result || bytes.size() < 4)
        return std::nullopt;
    // The division drops a tail shorter than a float: 10 bytes give 2 values.
    std::vector<float> out(size_t(bytes.size() / 4));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = qFromLittleEndian<float>(bytes.constData() + i * 4);
    return out;
}

} // namespace kovi::analysis
