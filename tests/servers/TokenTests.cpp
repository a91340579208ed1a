// The access tokens: their form, keeping, reset, constant-time comparison.
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "servers/McpAccessToken.h"
#include "servers/PairingStore.h"
#include "servers/Tokens.h"

#include <QRegularExpression>
#include <QtConcurrent>
#include <gtest/gtest.h>

using namespace kovi;
using namespace kovi::servers;

TEST(Tokens, ConstantTimeEquals)
{
    // The pairs cover equality, a difference in the last byte only, and a length mismatch where
    // one string is a prefix of the other.
    EXPECT_TRUE(constantTimeEquals("abc", "abc"));
    EXPECT_FALSE(constantTimeEquals("abc", "abd"));
    EXPECT_FALSE(constantTimeEquals("abc", "abcd"));
    // Two empty strings count as unequal, so an absent token never matches another absent one.
    EXPECT_FALSE(constantTimeEquals("", ""));
}

TEST(McpToken, MadeOnceKeptAndReset)
{
    auto defaults = Defaults::inMemory();
    ManualClock clock;
    McpAccessToken tokens(*defaults, clock);
    const QString first = tokens.current();
    EXPECT_TRUE(QRegularExpression("^vexel-mcp-[0-9a-f]{32}$").match(first).hasMatch()) << first.toStdString();
    // The first call to current() also stores the token in the defaults, under the key that the
    // loop below overwrites.
    EXPECT_EQ(defaults->stringValue("mcpToken"), first);
    EXPECT_EQ(tokens.current(), first);
    const QString reset = tokens.reset();
    EXPECT_NE(reset, first);
    EXPECT_EQ(tokens.current(), reset);
    // Neither an empty stored value nor one with the right prefix but a malformed tail may be
    // handed out as the token.
    for (const QString& bad : {QString(), QStringLiteral("vexel-mcp-XYZ")}) {
        defaults->setValue("mcpToken", bad);
        EXPECT_NE(tokens.current(), bad);
    }
}

TEST(McpToken, ConcurrentFirstUsesShareOneToken)
{
    auto defaults = Defaults::inMemory();
    ManualClock clock;
    McpAccessToken tokens(*defaults, clock);
    QList<QFuture<QString>> runs;
    for (int i = 0; i < 8; ++i)
        runs << QtConcurrent::run([&] { return tokens.current(); });
    // result() blocks until its task ends, so this loop also keeps the locals captured by
    // reference alive while the tasks use them.
    for (auto& run : runs)
        EXPECT_EQ(run.result(), runs.first().result());
}

TEST(McpToken, AccessRecord)
{
    auto defaults = Defaults::inMemory();
    ManualClock clock;
    McpAccessToken tokens(*defaults, clock);
    tokens.recordAccess(QStringLiteral("Client A"));
    clock.advance(5'000);
    // An empty client name moves the access date forward but leaves the last known name in place.
    tokens.recordAccess(QString());
    EXPECT_EQ(tokens.lastClient(), "Client A");
    EXPECT_EQ(tokens.lastAccessDate(), clock.now());
}

TEST(PairingStoreTest, OneTokenForEveryBrowserUntilRevoked)
{
    auto defaults = Defaults::inMemory();
    ManualClock clock;
    int notices = 0;
    PairingStore store(*defaults, clock, [&] { ++notices; });
    EXPECT_FALSE(store.currentToken());
    const QString token = store.tokenForClient("Chrome");
    EXPECT_TRUE(QRegularExpression("^vexel-ext-[0-9a-f]{32}$").match(token).hasMatch());
    clock.advance(1000);
    EXPECT_EQ(store.tokenForClient("Safari"), token);
    EXPECT_EQ(store.lastClient(), "Safari");
    EXPECT_EQ(store.lastDate(), clock.now());
    store.revoke();
    EXPECT_FALSE(store.currentToken());
    EXPECT_FALSE(store.lastDate());
    EXPECT_NE(store.tokenForClient("Chrome"), token);
    // Three tokenForClient calls and one revoke make four notices; reading the token, client or
    // date adds none.
    EXPECT_EQ(notices, 4);
}
