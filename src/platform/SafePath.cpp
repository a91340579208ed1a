#include "SafePath.h"

namespace kovi {

bool isSafeFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    if (name.toUtf8().size() > 255)
        return false;
    for (const QChar c : name) {
        const ushort u = c.unicode();
        if (u == '/' || u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0))
            return false;
    }
    return true;
}

std::optional<QString> joinSafe(const QString& folder, const QString& name)
{
    if (!isSafeFileName(name))
        return std::nullopt;
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

} // namespace kovi
