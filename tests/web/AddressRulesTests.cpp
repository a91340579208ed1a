/*
 * Pins down which addresses, URLs and hosts the web code accepts. The checks go from raw address
 * bytes and QHostAddress values, through URLs judged by their text, to host names whose resolved
 * addresses must pass the address check. isWebAddress is the looser URL rule and isFetchableURL
 * the stricter one, yet both let a numeric loopback host through, since that is left to the
 * address check. Names are resolved from a StaticResolver table and the system resolver is given
 * only IP literals to resolve, so the tests need no network.
 */
#include "web/AddressRules.h"
#include "web/HostResolver.h"

#include <gtest/gtest.h>

using namespace kovi::web;

namespace {

struct AddressCase {
    const char* address;
    bool isPublic;
};

// Readable test names: the case's address rather than its bytes.
void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.address; }

// Empty because the parameter carries everything; it exists so that each table row runs and is
// reported as a test of its own.
class PublicAddressTable : public ::testing::TestWithParam<AddressCase> {};

TEST_P(PublicAddressTable, MatchesRule)
{
    const AddressCase c = GetParam();
    const QHostAddress address(QString::fromLatin1(c.address));
    // A mistyped row stops here as unparsable instead of being judged as an address.
    ASSERT_FALSE(address.isNull()) << c.address;
    EXPECT_EQ(isPublicAddress(address), c.isPublic) << c.address;
}

// The public rows sit just outside the refused blocks, so a prefix that is one bit too long or too
// short fails a row. In the shared block starting with 100, second numbers 64 and 127 are refused
// while 63 and 128 pass; in the block starting with 172, 16 and 31 are refused while 15 and 32
// pass. For IPv6, 2001:1ff is the end of a refused block and 2001:200 the start of what is
// allowed. When adding a block, add a neighbour on each side as well.
INSTANTIATE_TEST_SUITE_P(
    IPv4AndIPv6, PublicAddressTable,
    ::testing::Values(
        // IPv4 private, shared, loopback, link-local, documentation, benchmarking, multicast
        AddressCase{"0.1.2.3", false}, AddressCase{"10.1.2.3", false}, AddressCase{"127.0.0.1", false},
        AddressCase{"169.254.1.1", false}, AddressCase{"172.16.0.1", false}, AddressCase{"172.31.255.255", false},
        AddressCase{"192.168.0.1", false}, AddressCase{"192.0.0.8", false}, AddressCase{"192.0.2.1", false},
        AddressCase{"192.88.99.1", false}, AddressCase{"198.18.0.1", false}, AddressCase{"198.19.255.255", false},
        AddressCase{"198.51.100.7", false}, AddressCase{"203.0.113.9", false}, AddressCase{"224.0.0.1", false},
        AddressCase{"255.255.255.255", false}, AddressCase{"100.64.0.1", false}, AddressCase{"100.127.255.255", false},
        // IPv4 public, right next to the refused blocks
        AddressCase{"8.8.8.8", true}, AddressCase{"100.63.255.255", true}, AddressCase{"100.128.0.0", true},
        AddressCase{"172.15.0.1", true}, AddressCase{"172.32.0.1", true}, AddressCase{"192.0.1.1", true},
        AddressCase{"192.0.3.1", true}, AddressCase{"198.17.0.1", true}, AddressCase{"198.20.0.1", true},
        AddressCase{"169.253.1.1", true}, AddressCase{"223.255.255.255", true},
        // IPv6: unspecified, loopback, link-local, unique-local, multicast, documentation, 6to4, Teredo
        AddressCase{"::", false}, AddressCase{"::1", false}, AddressCase{"fe80::1", false}, AddressCase{"fc00::1", false},
        AddressCase{"fd12::1", false}, AddressCase{"ff02::1", false}, AddressCase{"2001:db8::1", false},
        AddressCase{"2001:0:1::1", false}, AddressCase{"2001:1ff::1", false}, AddressCase{"2002::1", false},
        AddressCase{"3fff::1", false}, AddressCase{"::10.0.0.1", false},
        AddressCase{"2001:200::1", true}, AddressCase{"2400:cb00::1", true}, AddressCase{"3fef::1", true},
        AddressCase{"2a00:1450::1", true},
        // IPv4-mapped and NAT64 forms are judged by the IPv4 address they carry
        AddressCase{"::ffff:192.168.0.1", false}, AddressCase{"::ffff:127.0.0.1", false},
        AddressCase{"::ffff:8.8.8.8", true}, AddressCase{"64:ff9b::8.8.8.8", true},
        AddressCase{"64:ff9b::10.0.0.1", false}, AddressCase{"64:ff9b::127.0.0.1", false},
        AddressCase{"64:ff9b:1::8.8.8.8", false}));

TEST(PublicAddress, WrongLengthsAreNotPublic)
{
    // The bytes themselves are harmless to the rule: four 8s make an address that the table above
    // calls public. Only the length, 3 instead of 4 here and 15 instead of 16 below, can cause the
    // refusal.
    EXPECT_FALSE(isPublicIPv4(QByteArray("\x08\x08\x08", 3)));
    EXPECT_FALSE(isPublicIPv6(QByteArray(15, '\x20')));
    EXPECT_FALSE(isPublicIPv4(QByteArray()));
}

TEST(WebAddress, AnHttpOrHttpsAddressWithAHost)
{
    // This rule asks only for http or https and a host. A user name and a loopback host are
    // therefore accepted here, while "http:example.com" fails because it has a scheme but no host.
    const struct {
        const char* url;
        bool web;
    } cases[] = {
        {"https://example.com/a", true}, {"HTTP://Example.COM", true}, {"https://user@example.com/", true},
        {"http://127.0.0.1:8080/x", true}, {"ftp://example.com/", false}, {"http:///path", false},
        {"http:example.com", false}, {"file:///tmp/a.png", false}, {"mailto:a@example.com", false},
        {"example.com", false}, {"", false},
    };
    // StrictMode makes a malformed address invalid, where the default mode would try to repair it
    // before the rule sees it.
    for (const auto& c : cases)
        EXPECT_EQ(isWebAddress(QUrl(QString::fromUtf8(c.url), QUrl::StrictMode)), c.web) << c.url;
}

struct UrlCase {
    const char* url;
    bool fetchable;
};

// gtest finds this overload by argument-dependent lookup, so it has to stay in the same namespace
// as UrlCase.
void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.url; }

class FetchableURLTable : public ::testing::TestWithParam<UrlCase> {};

TEST_P(FetchableURLTable, MatchesRule)
{
    const UrlCase c = GetParam();
    EXPECT_EQ(isFetchableURL(QUrl(QString::fromUtf8(c.url))), c.fetchable) << c.url;
}

// Unlike isWebAddress, this rule refuses any user name or password. Local names are matched whole
// or as a suffix after a dot, in any letter case and with a trailing dot ignored: "a.localhost"
// and "printer.local" are refused, while "localhost.example" and a bare "local" are ordinary
// names.
INSTANTIATE_TEST_SUITE_P(
    Addresses, FetchableURLTable,
    ::testing::Values(UrlCase{"https://example.com/a", true}, UrlCase{"HTTPS://Example.COM/", true},
                      UrlCase{"http://127.0.0.1:8080/", true}, // refused later, by the address test
                      UrlCase{"ftp://example.com/", false}, UrlCase{"file:///etc/passwd", false},
                      UrlCase{"https://user@example.com/", false}, UrlCase{"https://user:pw@example.com/", false},
                      UrlCase{"http://localhost/", false}, UrlCase{"http://LOCALHOST/", false},
                      UrlCase{"http://localhost./", false}, UrlCase{"http://a.localhost/", false},
                      UrlCase{"http://printer.local/", false}, UrlCase{"http://local/", true},
                      UrlCase{"http://localhost.example/", true}, UrlCase{"http:///path", false},
                      UrlCase{"javascript:alert(1)", false}));

TEST(FetchableURL, HostLengthIsCountedAfterTrimmingDots)
{
    const QString label63 = QString(63, QLatin1Char('a'));
    // 4 labels: 63*4 + 3 dots = 255; cut to exactly 253 and 254 bytes.
    const QString host255 = label63 + '.' + label63 + '.' + label63 + '.' + label63;
    // The cuts shorten only the last label, to 61 and 62 letters. All labels stay within the 63
    // that DNS allows, so the total length is the one thing that differs between the accepted and
    // the refused host.
    const QString host253 = host255.left(253);
    const QString host254 = host255.left(254);
    ASSERT_EQ(host253.size(), 253);
    EXPECT_TRUE(isFetchableURL(QUrl("http://" + host253 + "/")));
    // 254 characters as written, but the trailing dot is removed before counting and 253 remain.
    EXPECT_TRUE(isFetchableURL(QUrl("http://" + host253 + "./")));
    EXPECT_FALSE(isFetchableURL(QUrl("http://" + host254 + "/")));
    EXPECT_FALSE(isFetchableURL(QUrl("http://.../")));
}

TEST(ResolvePublicAddresses, OneNonPublicAddressRefusesTheHost)
{
    StaticResolver resolver;
    resolver.add("public.test", {QHostAddress("93.184.216.34"), QHostAddress("2606:2800:220:1::1")});
    // One public and one private address: the host is refused as a whole instead of being reduced
    // to its public address, so the caller never has to choose among mixed answers.
    resolver.add("mixed.test", {QHostAddress("93.184.216.34"), QHostAddress("192.168.1.20")});
    resolver.add("mapped.test", {QHostAddress("::ffff:10.0.0.5")});

    auto ok = resolvePublicAddresses("public.test", resolver);
    ASSERT_TRUE(ok.has_value());
    // Both addresses come back, in the order in which they were added to the table.
    ASSERT_EQ(ok->size(), 2u);
    EXPECT_EQ(ok->at(0).toString(), "93.184.216.34");

    EXPECT_FALSE(resolvePublicAddresses("mixed.test", resolver));
    EXPECT_FALSE(resolvePublicAddresses("mapped.test", resolver));
    // A name with no entry, an empty name and one made only of dots have nothing to resolve, and
    // no address counts as a refusal.
    EXPECT_FALSE(resolvePublicAddresses("unknown.test", resolver));
    EXPECT_FALSE(resolvePublicAddresses("", resolver));
    EXPECT_FALSE(resolvePublicAddresses("...", resolver));
    // Literals pass through the same test as names.
    EXPECT_FALSE(isPublicHost("127.0.0.1", resolver));
    // None of these literals is in the table, so the answer comes from the literal itself and not
    // from a lookup.
    EXPECT_FALSE(isPublicHost("::1", resolver));
    EXPECT_TRUE(isPublicHost("8.8.8.8", resolver));
    // Dots at both ends are trimmed before the lookup, which then finds "public.test".
    EXPECT_TRUE(isPublicHost(".public.test.", resolver));
}

TEST(HostResolvers, OnlyLiteralsAnswerAtOnceFromTheSystemResolver)
{
    // At once means without a lookup that could wait. Only text that is an IP address as a whole
    // qualifies: a name that merely begins like one does not, nor does the bracketed form used in
    // URLs, nor "localhost".
    const struct {
        const char* host;
        bool atOnce;
    } cases[] = {
        {"93.184.216.34", true}, {"2606:2800:220:1::1", true}, {"::ffff:10.0.0.5", true},
        {"example.com", false},  {"localhost", false},         {"93.184.216.34.example", false},
        {"[::1]", false},        {"", false},
    };
    for (const auto& k : cases)
        EXPECT_EQ(HostResolver::system().answersAtOnce(QString::fromLatin1(k.host)), k.atOnce) << k.host;
    // A table never waits, whatever it is asked.
    EXPECT_TRUE(StaticResolver().answersAtOnce("unknown.test"));
}

TEST(ResolvePublicAddresses, SystemResolverRefusesLoopbackNames)
{
    // Numeric hosts resolve to themselves without any network traffic.
    EXPECT_FALSE(isPublicHost("127.0.0.1", HostResolver::system()));
    EXPECT_FALSE(isPublicHost("::ffff:192.168.0.1", HostResolver::system()));
}

} // namespace
