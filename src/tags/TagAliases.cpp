/*
 * Turns titles into alias keys and keeps a map from those keys to target titles in the defaults.
 * Reading goes through load(), which converts the stored variant into a Map, and resolve() follows
 * a single entry in it. record() and retarget() go through modify(), which converts, edits and
 * converts back inside one update. The single hop in resolve() is enough because both editors
 * re-point existing values when a target is merged away or retitled.
 */
#include "TagAliases.h"

#include "platform/Defaults.h"

#include <QVariant>
#include <QVariantHash>
#include <QVariantMap>

#include <unicode/uchar.h>

namespace kovi::tags::TagAliases {

namespace {

// Canonically equivalent texts compare equal, as titles do everywhere else.
QString nfc(const QString& s) { return s.normalized(QString::NormalizationForm_C); }

// All or nothing: one value that is not a string rejects the whole dictionary, so a partial map is
// never returned.
template <typename Dict>
std::optional<Map> mapFromDict(const Dict& dict)
{
    Map out;
    for (auto it = dict.cbegin(); it != dict.cend(); ++it) {
        if (it.value().typeId() != QMetaType::QString)
            return std::nullopt;
        out.insert(it.key(), it.value().toString());
    }
    return out;
}

// A stored value that is not a dictionary of strings reads as the empty map.
Map mapFromVariant(const QVariant& v)
{
    std::optional<Map> m;
    if (v.typeId() == QMetaType::QVariantMap)
        m = mapFromDict(v.toMap());
    else if (v.typeId() == QMetaType::QVariantHash)
        m = mapFromDict(v.toHash());
    return m.value_or(Map());
}

// The value to store; an empty map removes the key.
QVariant variantFromMap(const Map& map)
{
    if (map.isEmpty())
        return QVariant();
    QVariantMap out;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

// Keys are compared exactly and values by their NFC form, so a target that differs only in
// composed or decomposed accents counts as unchanged and modify() hands back the stored value.
bool sameMap(const Map& a, const Map& b)
{
    if (a.size() != b.size())
        return false;
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        const auto other = b.constFind(it.key());
        if (other == b.cend() || nfc(other.value()) != nfc(it.value()))
            return false;
    }
    return true;
}

// One read-modify-write of the stored map; writes only when fn changed it.
void modify(Defaults& defaults, const std::function<void(Map&)>& fn)
{
    defaults.update(SettingsKey::TagAliases, [&](const QVariant& stored) -> QVariant {
        Map map = mapFromVariant(stored);
        const Map before = map;
        fn(map);
        if (sameMap(before, map))
            return stored;
        return variantFromMap(map);
    });
}

} // namespace

QString key(const QString& title)
{
    QString lower = title.toLower();
    lower.replace(QLatin1Char('-'), QLatin1Char(' '));
    lower.replace(QLatin1Char('_'), QLatin1Char(' '));

    QString out;
    out.reserve(lower.size());
    bool pendingBlank = false;
    const QList<uint> codePoints = lower.toUcs4();
    for (const uint c : codePoints) {
        if (u_isUWhiteSpace(UChar32(c))) {
            // A blank is owed only once something has been written, and the next visible character
            // pays it, so leading, trailing and repeated blanks vanish: "_Black--White " becomes
            // "black white".
            pendingBlank = !out.isEmpty();
            continue;
        }
        if (pendingBlank) {
            out.append(QLatin1Char(' '));
            pendingBlank = false;
        }
        const char32_t cp = char32_t(c);
        out.append(QString::fromUcs4(&cp, 1));
    }
    return nfc(out);
}

Map load(const Defaults& defaults) { return mapFromVariant(defaults.value(SettingsKey::TagAliases)); }

void save(const Map& map, Defaults& defaults)
{
    const QVariant v = variantFromMap(map);
    if (v.isValid())
        defaults.setValue(SettingsKey::TagAliases, v);
    else
        defaults.remove(SettingsKey::TagAliases);
}

// The target comes back in its stored spelling: with the key "nyc" leading to "New York", the
// title "NYC" gives "New York".
std::optional<QString> resolve(const QString& title, const Defaults& defaults)
{
    const QString k = key(title);
    if (k.isEmpty())
        return std::nullopt;
    const Map map = load(defaults);
    const auto it = map.constFind(k);
    if (it == map.cend())
        return std::nullopt;
    // An entry that leads back to its own key redirects nowhere.
    if (key(it.value()) == k)
        return std::nullopt;
    return it.value();
}

void record(const QStringList& merged, const QString& kept, Defaults& defaults)
{
    const QString keptKey = key(kept);
    if (keptKey.isEmpty())
        return;
    QSet<QString> mergedKeys;
    for (const QString& t : merged) {
        const QString k = key(t);
        if (!k.isEmpty() && k != keptKey)
            mergedKeys.insert(k);
    }
    modify(defaults, [&](Map& map) {
        // The kept title must not redirect, so its own entry goes first; the merged keys are
        // inserted last and replace whatever they led to. With a leading to b, merging b into c
        // leaves both a and b leading to c.
        map.remove(keptKey);
        // Aliases that led to a title merged away now lead to the kept one,
        // so every chain stays one hop long.
        for (auto it = map.begin(); it != map.end(); ++it)
            if (mergedKeys.contains(key(it.value())))
                it.value() = kept;
        for (const QString& m : mergedKeys)
            map.insert(m, kept);
    });
}

// Adds no alias for oldTitle itself; only existing targets move. When both titles share a key, as
// after a change of case, aliases still take on the new spelling.
void retarget(const QString& oldTitle, const QString& newTitle, Defaults& defaults)
{
    const QString oldKey = key(oldTitle);
    const QString newKey = key(newTitle);
    if (newKey.isEmpty())
        return;
    modify(defaults, [&](Map& map) {
        map.remove(newKey);
        for (auto it = map.begin(); it != map.end(); ++it)
            if (key(it.value()) == oldKey)
                it.value() = newTitle;
    });
}

} // namespace kovi::tags::TagAliases
