#include "platform/objectstore/Connection.h"

#include <QUrl>
#include <gtest/gtest.h>

using kovi::os::Connection;
using kovi::os::Statement;

// One binder serves the store's queries and the rows sync applies: SQL NULL
// only for a missing value, a null byte array as the empty blob it equals,
// and a type without an SQL form as its text, or NULL when it has none.
TEST(StatementBinding, EachTypeBindsAsItsSqlValue)
{
    Connection db;
    ASSERT_TRUE(db.open(QStringLiteral(":memory:")));
    struct Case {
        const char* what;
        QVariant value;
        const char* type;   // typeof(?)
        const char* quoted; // quote(?)
    };
    const Case cases[] = {
        {"invalid", QVariant(), "null", "NULL"},
        {"nullptr", QVariant::fromValue(nullptr), "null", "NULL"},
        {"bool", true, "integer", "1"},
        {"int", -7, "integer", "-7"},
        {"unsigned", 7u, "integer", "7"},
        {"64-bit", Q_INT64_C(1) << 40, "integer", "1099511627776"},
        {"double", 1.5, "real", "1.5"},
        {"float", 0.25f, "real", "0.25"},
        {"text", QStringLiteral("é"), "text", "'é'"},
        {"empty text", QString(""), "text", "''"},
        {"bytes", QByteArray("\x01\x02", 2), "blob", "X'0102'"},
        {"empty bytes", QByteArray(""), "blob", "X''"},
        {"null bytes", QByteArray(), "blob", "X''"},
        {"url", QUrl(QStringLiteral("https://example.com/a")), "text", "'https://example.com/a'"},
        {"list", QVariantList{1, 2}, "null", "NULL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Statement st = db.prepare(QStringLiteral("SELECT typeof(?1), quote(?1)"));
        st.bindVariant(1, c.value);
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.text(0), QString::fromLatin1(c.type));
        EXPECT_EQ(st.text(1), QString::fromUtf8(c.quoted));
        st.reset();
    }
}

// A statement whose preparation failed (a damaged file, a table that is not
// there) is used as a valid one is: it steps to nothing, and resetting it is
// harmless.
TEST(StatementBinding, AStatementThatFailedToPrepareStepsToNothingAndResets)
{
    Connection db;
    ASSERT_TRUE(db.open(QStringLiteral(":memory:")));
    Statement st = db.prepare(QStringLiteral("SELECT * FROM NoSuchTable"));
    ASSERT_FALSE(st.isValid());
    EXPECT_FALSE(st.step());
    st.reset();
    EXPECT_FALSE(st.step());
}
