/*
 * Appends each slot's title and collection titles to one string and answers a query with a
 * substring search over it. Replaced text stays in place: raising the slot's serial makes its old
 * segments dead until a compaction drops them. A hit is traced to its segment by position, so
 * segments must stay in ascending order of start.
 */
#include "BonusTexts.h"

#include "TextTokens.h"

#include <algorithm>

namespace kovi::search {

void BonusTexts::set(uint32_t slot, const QString& titleLower, const QStringList& collectionTitlesLower)
{
    retire(slot);
    append(slot, titleLower, true);
    for (const QString& t : collectionTitlesLower)
        append(slot, t, false);
    compactIfWasteful();
}

void BonusTexts::clear(uint32_t slot)
{
    retire(slot);
    compactIfWasteful();
}

void BonusTexts::retire(uint32_t slot)
{
    if (slot >= m_serialOf.size()) {
        m_serialOf.resize(size_t(slot) + 1, 0);
        m_lengthOf.resize(size_t(slot) + 1, 0);
    }
    ++m_serialOf[slot];
    m_deadLength += m_lengthOf[slot];
    m_lengthOf[slot] = 0;
}

void BonusTexts::append(uint32_t slot, const QString& text, bool title)
{
    if (text.isEmpty())
        return;
    m_segments.push_back({m_text.size(), text.size(), slot, m_serialOf[slot], title});
    m_text += text;
    m_text += QChar(0);
    // The extra one is the NUL, so "red" counts 4 and dead lengths compare directly with
    // m_text.size().
    m_lengthOf[slot] += text.size() + 1;
}

void BonusTexts::compactIfWasteful()
{
    // Both bounds must be met: 4096 dead characters cause a rewrite in a text of 8192, but not in
    // one of 10000.
    if (m_deadLength < 4096 || m_deadLength * 2 < m_text.size())
        return;
    QString text;
    text.reserve(m_text.size() - m_deadLength);
    std::vector<Segment> kept;
    for (const Segment& s : m_segments) {
        if (!isLive(s))
            continue;
        kept.push_back({text.size(), s.length, s.slot, s.serial, s.title});
        text += QStringView(m_text).mid(s.start, s.length + 1);
    }
    m_text = std::move(text);
    m_segments = std::move(kept);
    m_deadLength = 0;
}

void BonusTexts::markContaining(const QString& text, std::vector<uint8_t>& marks) const
{
    if (text.isEmpty())
        return;
    for (qsizetype at = m_text.indexOf(text); at >= 0; at = m_text.indexOf(text, at + 1)) {
        // The segment holding the hit is the one before the first that starts after it.
        auto it = std::upper_bound(m_segments.begin(), m_segments.end(), at,
                                   [](qsizetype pos, const Segment& s) { return pos < s.start; });
        if (it == m_segments.begin())
            continue;
        const Segment& s = *std::prev(it);
        if (!isLive(s) || at + text.size() > s.start + s.length || !holdsPhraseAt(m_text, at, text.size()))
            continue;
        const bool whole = at == s.start && text.size() == s.length;
        if (s.title)
            marks[s.slot] |= whole ? kTitleHolds | kTitleIs : kTitleHolds;
        else if (whole)
            marks[s.slot] |= kCollectionTitled;
    }
}

} // namespace kovi::search
