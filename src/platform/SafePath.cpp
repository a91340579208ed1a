/*
 * Judges names by their form alone, without touching the disk; the media check and the join both
 * rest on the plain file-name check.
 */
#include "SafePath.h"

#include <cctype>

namespace kovi {

bool isSafeFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // The limit counts UTF-8 bytes, not characters: 128 letters of two bytes make 256 and are
    // refused.
    if (name.toUtf8().size() > 255)
        return false;
    for (const QChar c : name) {
        const ushort u = c.unicode();
        if (u == '/' || u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0))
            return false;
    }
    return true;
}

bool isMediaFileName(const QString& name)
{
    constexpr int kUuidLength = 36;
    // At least one character must follow the separator: 37 characters are too few, 38 can pass.
    // The indexing below relies on this length.
    if (name.size() <= kUuidLength + 1 || !isSafeFileName(name))
        return false;
    for (int i = 0; i < kUuidLength; ++i) {
        const QChar c = name[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != QLatin1Char('-') : !isxdigit(c.unicode()) || c.unicode() > 0x7f)
            return false;
    }
    const QChar separator = name[kUuidLength];
    return separator == QLatin1Char('-') || separator == QLatin1Char('.');
}

std::optional<QString> joinSafe(const QString& folder, const QString& name)
{
    if (!isSafeFileName(name))
        return std::nullopt;
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

} // namespace kovi
