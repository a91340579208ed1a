#pragma once
// A count with its noun in the right number: "1 tag", "2 tags", "0 tags".
// Every user-facing count goes through this, so no text says "tag(s)".
#include <QString>

namespace kovi {

QString countOf(qint64 count, const QString& singular, const QString& plural);

} // namespace kovi
