#pragma once
// The lower-cased titles and collection titles of the index's documents in
// one text, so that finding the documents whose title bonus may apply is one
// pass over contiguous memory instead of a visit to every document.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace kovi::search {

class BonusTexts {
public:
    void set(uint32_t slot, const QString& titleLower, const QStringList& collectionTitlesLower);
    void clear(uint32_t slot);

    // Marks, by slot, the bonuses a query text earns: kTitleHolds where the
    // title holds the text as whole words (holdsPhrase), kTitleIs as well where it is the text itself,
    // kCollectionTitled where a collection title is the text itself; marks
    // must cover every slot.
    static constexpr uint8_t kTitleHolds = 1;
    static constexpr uint8_t kCollectionTitled = 2;
    static constexpr uint8_t kTitleIs = 4;
    void markContaining(const QString& text, std::vector<uint8_t>& marks) const;

private:
    struct Segment {
        qsizetype start;
        qsizetype length;
        uint32_t slot;
        uint32_t serial; // live while it equals m_serialOf[slot]
        bool title;      // else a collection title
    };
    void append(uint32_t slot, const QString& text, bool title);
    bool isLive(const Segment& s) const { return s.slot < m_serialOf.size() && m_serialOf[s.slot] == s.serial; }
    void retire(uint32_t slot);
    void compactIfWasteful();

    QString m_text; // segments, each followed by a NUL
    std::vector<Segment> m_segments; // ascending start
    std::vector<uint32_t> m_serialOf; // by slot
    std::vector<qsizetype> m_lengthOf; // by slot: characters of its live segments
    qsizetype m_deadLength = 0;
};

} // namespace kovi::search
