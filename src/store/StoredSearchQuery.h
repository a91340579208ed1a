#pragma once
// The stored query of a smart collection, kept as compact JSON text in
// ClipCollection.smartQuery. Dates are ISO 8601 UTC texts with whole seconds.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace kovi::store {

struct StoredSearchQuery {
    int version = 1;
    QString text;
    QStringList tags;
    QStringList sources;
    QStringList kinds;
    std::optional<QDateTime> dateStart;
    std::optional<QDateTime> dateEnd;
    std::optional<QString> dateLabel;
    // The one word the date range was read from when the clips holding that
    // word belong too ("2024", "march"); absent for a date phrase.
    std::optional<QString> dateWord;

    bool operator==(const StoredSearchQuery& other) const;

    // The JSON text: keys in field order, optional ones only when present.
    QString toJson() const;
    // Absent when the text is not a JSON object or a key holds a value of the
    // wrong type; absent keys and nulls read as the defaults.
    static std::optional<StoredSearchQuery> fromJson(const QString& json);
};

} // namespace kovi::store
