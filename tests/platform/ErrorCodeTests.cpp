// Named error codes: an error is a name only in the domain that gave it, so
// that the same number from another domain never passes for it.
#include "platform/Result.h"

#include <gtest/gtest.h>

namespace kovi {
namespace {

// Numbering starts at 1, so gone is 2 and eaten is 3; the tests below write these numbers out by
// hand.
enum class FruitError { bruised = 1, gone, eaten };
constexpr const char* errorDomain(FruitError) { return "Fruit"; }
// cracked has the same number as FruitError::bruised, so nothing but the domain can tell the two
// apart.
enum class StoneError { cracked = 1 };
constexpr const char* errorDomain(StoneError) { return "Stone"; }

TEST(ErrorCodes, ANameMatchesOnlyItsDomainAndCode)
{
    const Error gone{FruitError::gone, QStringLiteral("The fruit is gone.")};
    EXPECT_EQ(gone, (Error{QStringLiteral("Fruit"), 2, QStringLiteral("The fruit is gone.")}));
    EXPECT_TRUE(gone.is(FruitError::gone));
    EXPECT_FALSE(gone.is(FruitError::bruised));

    const Error cracked{StoneError::cracked};
    EXPECT_FALSE(cracked.is(FruitError::bruised)) << "code 1 of another domain";
    EXPECT_FALSE((Error{QStringLiteral("fruit"), 1}).is(FruitError::bruised)) << "the domain's case counts";
    // An error made without a message describes itself by its domain and code.
    EXPECT_EQ(cracked.description(), QStringLiteral("Stone error 1"));
}

TEST(ErrorCodes, CodeInReadsOnlyTheDomainsCodesInRange)
{
    struct Case {
        Error error;
        std::optional<FruitError> read;
    };
    // The range handed to codeIn runs from bruised to eaten, 1 to 3, with both ends included. 4
    // and 0 fall just outside it, while cracked has a number inside it but the wrong domain.
    const Case cases[] = {
        {Error{FruitError::eaten}, FruitError::eaten},
        {Error{FruitError::bruised}, FruitError::bruised},
        {Error{QStringLiteral("Fruit"), 4}, std::nullopt},
        {Error{QStringLiteral("Fruit"), 0}, std::nullopt},
        {Error{StoneError::cracked}, std::nullopt},
        {Error{}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.error.codeIn(FruitError::bruised, FruitError::eaten), c.read) << c.error.description().toStdString();
}

} // namespace
} // namespace kovi
