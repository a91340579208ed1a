#pragma once
// The stored text form of a vector: standard Base64 of its 32-bit floats in
// order, each little-endian, on one line.
#include <QString>
#include <optional>
#include <vector>

namespace kovi::analysis {

QString vectorToBase64(const std::vector<float>& vector);
// Nothing for text that does not decode or holds fewer than 4 bytes.
std::optional<std::vector<float>> vectorFromBase64(const QString& text);

} // namespace kovi::analysis
