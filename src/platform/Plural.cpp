/*
 * Only exactly 1 takes the singular; digits follow the default locale.
 */
#include "Plural.h"

#include <QLocale>

namespace kovi {

QString countOf(qint64 count, const QString& singular, const QString& plural)
{
    return QLocale().toString(count) + QLatin1Char(' ') + (count == 1 ? singular : plural);
}

} // namespace kovi
