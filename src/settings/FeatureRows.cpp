/*
 * Turns rows of C strings into a list of maps in the same order, decoding them as UTF-8 so that
 * accents and typographic quotes survive.
 */
#include "FeatureRows.h"

#include <QVariantMap>

namespace kovi::settings {

QVariantList featureRows(std::initializer_list<FeatureRow> rows)
{
    QVariantList list;
    for (const FeatureRow& r : rows)
        list.append(QVariantMap{{QStringLiteral("title"), QString::fromUtf8(r.title)},
                                {QStringLiteral("detail"), QString::fromUtf8(r.detail)},
                                {QStringLiteral("symbol"), QString::fromUtf8(r.symbol)}});
    return list;
}

} // namespace kovi::settings
