#pragma once
// Unicode-correct case and diacritic folding (ICU), used for the store's
// case-insensitive ([c]) and case- and diacritic-insensitive ([cd]) compares.
#include <QString>
#include <string>

namespace kovi::os {

enum FoldFlag : int {
    FoldNone = 0,
    FoldCase = 1,
    FoldDiacritics = 2,
    FoldCaseDiacritics = FoldCase | FoldDiacritics,
};

QString fold(const QString& text, int flags);
std::string foldUtf8(const char* data, size_t size, int flags);

} // namespace kovi::os
