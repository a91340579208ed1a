// Keyed rows over a changing list: a row whose key stays is the same row
// afterwards (its delegate, a drag over it and its hover live on), whatever
// came, went or moved around it.
#include "platform/EntryRows.h"

#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <gtest/gtest.h>

using kovi::platform::EntryRows;

namespace {

// Makes one entry per character, with the character as its uri and the same badge on each, so
// "ABC" stands for three rows keyed A, B and C.
QVariantList entries(const QString& keys, const QString& badge = QStringLiteral("0"))
{
    QVariantList out;
    for (const QChar key : keys)
        out << QVariantMap{{QStringLiteral("uri"), QString(key)}, {QStringLiteral("badge"), badge}};
    return out;
}

// Reads the keys back through the model's own role, as a view would, so the string shows the row
// order.
QString keysOf(const EntryRows& rows)
{
    QString out;
    for (int i = 0; i < rows.rowCount(); ++i)
        out += rows.data(rows.index(i), EntryRows::KeyRole).toString();
    return out;
}

} // namespace

TEST(EntryRows, ARowWhoseKeyStaysIsTheSameRowAfterwards)
{
    const struct {
        const char* what;
        const char* before;
        const char* after;
        bool reset; // the rows are all replaced
    } cases[] = {
        {"one inserted in front", "ABC", "XABC", false},
        {"one inserted between", "ABC", "ABXC", false},
        {"one removed", "ABC", "AC", false},
        {"moved to the front", "ABC", "CAB", false},
        {"reversed", "ABCD", "DCBA", false},
        {"all new", "AB", "XY", false},
        {"some gone, some new, some moved", "ABCDE", "EXBYA", false},
        {"emptied", "ABC", "", false},
        {"a key twice", "ABC", "ABB", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EntryRows rows(QStringLiteral("uri"));
        rows.setEntries(entries(QString::fromLatin1(c.before)));
        // Qt carries persistent indexes along through inserts, moves and removals. They show
        // whether a row was kept: one that was removed and inserted again would leave its index
        // invalid.
        QList<QPersistentModelIndex> held;
        for (int i = 0; i < rows.rowCount(); ++i)
            held << QPersistentModelIndex(rows.index(i));
        // The spies are made after the first filling, so only the signals of the second setEntries
        // are counted.
        QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
        QSignalSpy counts(&rows, &EntryRows::countChanged);

        const QString after = QString::fromLatin1(c.after);
        // The badge goes from 0 to 1 on each row, so a row that stays must also take over its new
        // entry and not just its place.
        rows.setEntries(entries(after, QStringLiteral("1")));
        EXPECT_EQ(keysOf(rows), after);
        EXPECT_EQ(rows.entries(), entries(after, QStringLiteral("1")));
        for (int i = 0; i < rows.rowCount(); ++i)
            EXPECT_EQ(rows.data(rows.index(i), EntryRows::EntryRole).toMap().value("badge"), "1") << i;
        EXPECT_EQ(resets.count(), c.reset ? 1 : 0);
        // The signal follows the number of rows and not their order: ABC to CAB is silent, ABC to
        // XABC gives one.
        EXPECT_EQ(counts.count(), after.size() != qsizetype(strlen(c.before)) ? 1 : 0);
        // A reset invalidates the persistent indexes, so there is nothing left to follow.
        if (c.reset)
            continue;
        // Each row that stayed is followed to its new place; each that went is gone.
        const QString before = QString::fromLatin1(c.before);
        for (int i = 0; i < held.size(); ++i) {
            if (after.contains(before[i])) {
                ASSERT_TRUE(held[i].isValid()) << qPrintable(QString(before[i]));
                // Keys are unique in the cases that get here, so indexOf gives the one right row.
                // From ABCDE to EXBYA, A moves from row 0 to row 4 and C is gone.
                EXPECT_EQ(held[i].row(), after.indexOf(before[i])) << qPrintable(QString(before[i]));
            } else {
                EXPECT_FALSE(held[i].isValid()) << qPrintable(QString(before[i]));
            }
        }
    }
}

TEST(EntryRows, WithoutAKeyRowsMatchByPlace)
{
    EntryRows rows;
    rows.setEntries(entries(QStringLiteral("ABC")));
    const QPersistentModelIndex first(rows.index(0));
    QSignalSpy changes(&rows, &QAbstractItemModel::dataChanged);
    QSignalSpy removes(&rows, &QAbstractItemModel::rowsRemoved);
    rows.setEntries(entries(QStringLiteral("XB")));
    EXPECT_EQ(first.row(), 0) << "the first row now shows X";
    // From ABC to XB, row 0 changes in place, row 1 holds an equal entry and stays silent, and row
    // 2 is removed.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(removes.count(), 1);
    EXPECT_EQ(rows.entries(), entries(QStringLiteral("XB")));
}
