/*
 * Turns a smart collection's query into JSON text and back, and compares two queries. Writing
 * keeps the keys in a fixed order, so a rewritten text can be compared with the stored one to see
 * whether anything changed. Reading goes key by key: an absent or null value keeps the field's
 * default, while a value of the wrong type rejects the whole query.
 */
#include "StoredSearchQuery.h"

#include "platform/BoundedJson.h"

#include <QTimeZone>
#include <nlohmann/json.hpp>

namespace kovi::store {

namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

std::string isoDate(const QDateTime& d)
{
    return d.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")).toStdString();
}

// The shortest accepted text is "2024-03-01T00:00:00Z" with 20 characters. An offset is converted,
// so "2024-03-01T10:00:00+02:00" becomes 08:00:00 UTC.
std::optional<QDateTime> parseIsoDate(const std::string& s)
{
    const QString text = QString::fromStdString(s);
    // Internet date-time: a date, "T", a time and a zone ("Z" or an offset).
    if (text.size() < 20 || text[10] != 'T')
        return std::nullopt;
    const QDateTime d = QDateTime::fromString(text, Qt::ISODate);
    // A text without a zone parses as local time. It is refused, since its moment would depend on
    // the machine that reads it.
    if (!d.isValid() || d.timeSpec() == Qt::LocalTime)
        return std::nullopt;
    return d.toUTC();
}

// Returns false only for a wrong type. By then out may hold the strings before the bad one, so the
// caller must drop it, as fromJson does with its whole query.
bool readStrings(const json& obj, const char* key, QStringList& out)
{
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return true;
    if (!it->is_array())
        return false;
    for (const auto& v : *it) {
        if (!v.is_string())
            return false;
        out << QString::fromStdString(v.get<std::string>());
    }
    return true;
}

bool readDate(const json& obj, const char* key, std::optional<QDateTime>& out)
{
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return true;
    if (!it->is_string())
        return false;
    // A string that is no valid date fails like a wrong type; it does not count as an absent date.
    out = parseIsoDate(it->get<std::string>());
    return out.has_value();
}

bool sameDate(const std::optional<QDateTime>& a, const std::optional<QDateTime>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    // Both are present or both absent here. Dates are compared as moments, so the zone they are
    // expressed in does not matter.
    return !a || a->toMSecsSinceEpoch() == b->toMSecsSinceEpoch();
}

} // namespace

bool StoredSearchQuery::operator==(const StoredSearchQuery& o) const
{
    return version == o.version && text == o.text && tags == o.tags && sources == o.sources && kinds == o.kinds
        && sameDate(dateStart, o.dateStart) && sameDate(dateEnd, o.dateEnd) && dateLabel == o.dateLabel
        && dateWord == o.dateWord;
}

QString StoredSearchQuery::toJson() const
{
    auto strings = [](const QStringList& list) {
        ordered_json a = ordered_json::array();
        for (const QString& s : list)
            a.push_back(s.toStdString());
        return a;
    };
    ordered_json j;
    j["version"] = version;
    j["text"] = text.toStdString();
    j["tags"] = strings(tags);
    j["sources"] = strings(sources);
    j["kinds"] = strings(kinds);
    if (dateStart)
        j["dateStart"] = isoDate(*dateStart);
    if (dateEnd)
        j["dateEnd"] = isoDate(*dateEnd);
    if (dateLabel)
        j["dateLabel"] = dateLabel->toStdString();
    if (dateWord)
        j["dateWord"] = dateWord->toStdString();
    return QString::fromStdString(j.dump());
}

std::optional<StoredSearchQuery> StoredSearchQuery::fromJson(const QString& text)
{
    const json obj = parseBoundedJson<json>(text.toStdString());
    if (obj.is_discarded() || !obj.is_object())
        return std::nullopt;
    // Keys that are not looked up below are ignored, so they are gone once the query is written
    // back with toJson.
    StoredSearchQuery q;
    if (auto it = obj.find("version"); it != obj.end() && !it->is_null()) {
        // A number with a fraction part, even 1.0, is not an integer to the parser and rejects the
        // query.
        if (!it->is_number_integer())
            return std::nullopt;
        q.version = it->get<int>();
    }
    if (auto it = obj.find("text"); it != obj.end() && !it->is_null()) {
        if (!it->is_string())
            return std::nullopt;
        q.text = QString::fromStdString(it->get<std::string>());
    }
    if (!readStrings(obj, "tags", q.tags) || !readStrings(obj, "sources", q.sources) || !readStrings(obj, "kinds", q.kinds))
        return std::nullopt;
    if (!readDate(obj, "dateStart", q.dateStart) || !readDate(obj, "dateEnd", q.dateEnd))
        return std::nullopt;
    if (auto it = obj.find("dateLabel"); it != obj.end() && !it->is_null()) {
        if (!it->is_string())
            return std::nullopt;
        q.dateLabel = QString::fromStdString(it->get<std::string>());
    }
    if (auto it = obj.find("dateWord"); it != obj.end() && !it->is_null()) {
        if (!it->is_string())
            return std::nullopt;
        q.dateWord = QString::fromStdString(it->get<std::string>());
    }
    return q;
}

} // namespace kovi::store
