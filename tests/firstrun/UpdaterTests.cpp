#include "firstrun/DirectUpdater.h"
#include "firstrun/UpdateFeed.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <openssl/evp.h>

using namespace kovi;
using namespace kovi::firstrun;

namespace {
// A fresh Ed25519 key pair for signing test feeds.
struct SigningKey {
    EVP_PKEY* key = nullptr;
    SigningKey()
    {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_keygen(ctx, &key);
        EVP_PKEY_CTX_free(ctx);
    }
    ~SigningKey() { EVP_PKEY_free(key); }
    QByteArray publicKey() const
    {
        QByteArray out(32, 0);
        size_t len = 32;
        EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(out.data()), &len);
        return out;
    }
    QByteArray sign(const QByteArray& message) const
    {
        QByteArray sig(64, 0);
        size_t len = 64;
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                       reinterpret_cast<const unsigned char*>(message.constData()), message.size());
        EVP_MD_CTX_free(ctx);
        return sig;
    }
    QByteArray feed(const QByteArray& payload, QByteArray signature = {}) const
    {
        if (signature.isEmpty())
            signature = sign(payload);
        return QJsonDocument(QJsonObject{{"payload", QString::fromLatin1(payload.toBase64())},
                                         {"signature", QString::fromLatin1(signature.toBase64())}})
            .toJson();
    }
};

QByteArray payload(const char* version, const char* page = "https://kovi.example/download")
{
    return QJsonDocument(QJsonObject{{"version", version}, {"downloadPage", page}}).toJson(QJsonDocument::Compact);
}

const QString kKey32 = QString::fromLatin1(QByteArray(32, 'k').toBase64());
} // namespace

TEST(UpdateFeed, ConfiguredOnlyWithAnHttpsFeedAndA32ByteKey)
{
    struct Case {
        const char* feed;
        QString key;
        bool expected;
    };
    const Case cases[] = {
        {"https://updates.kovi.example/feed.json", kKey32, true},
        {"", kKey32, false},
        {"http://updates.kovi.example/feed.json", kKey32, false},
        {"ftp://updates.kovi.example/feed.json", kKey32, false},
        {"https:///feed.json", kKey32, false},
        {"https://user@updates.kovi.example/feed.json", kKey32, false},
        {"https://user:secret@updates.kovi.example/feed.json", kKey32, false},
        {"https://updates.kovi.example/feed.json", QString::fromLatin1(QByteArray(31, 'k').toBase64()), false},
        {"https://updates.kovi.example/feed.json", QString::fromLatin1(QByteArray(33, 'k').toBase64()), false},
        {"https://updates.kovi.example/feed.json", QStringLiteral("not base64!"), false},
        {"https://updates.kovi.example/feed.json", QString(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isUpdaterConfigured({QString::fromUtf8(c.feed), c.key, false}), c.expected) << c.feed << " " << qPrintable(c.key);
}

TEST(UpdateFeed, ReadsOnlyFeedsSignedWithTheKey)
{
    SigningKey key;
    SigningKey other;
    const auto good = readSignedFeed(key.feed(payload("2.0")), key.publicKey());
    ASSERT_TRUE(good.offer);
    EXPECT_EQ(good.offer->version, "2.0");
    EXPECT_EQ(good.offer->downloadPage, QUrl("https://kovi.example/download"));

    EXPECT_FALSE(readSignedFeed(key.feed(payload("2.0")), other.publicKey()).offer);
    EXPECT_FALSE(readSignedFeed(key.feed(payload("9.0"), key.sign(payload("2.0"))), key.publicKey()).offer)
        << "a payload changed after signing";
    EXPECT_FALSE(readSignedFeed("not json", key.publicKey()).offer);
    EXPECT_FALSE(readSignedFeed(key.feed(payload("2.0", "http://kovi.example/download")), key.publicKey()).offer)
        << "the download page must be https";
    EXPECT_FALSE(readSignedFeed(key.feed(payload("")), key.publicKey()).offer);
}

TEST(UpdateFeed, VersionText)
{
    EXPECT_EQ(appVersionString("1.0", "42"), "1.0 (42)");
    EXPECT_EQ(appVersionString("1.0", ""), "1.0");
    EXPECT_EQ(appVersionString("", ""), "—");
}

namespace {
class DirectUpdaterTest : public ::testing::Test {
protected:
    SigningKey key;
    std::unique_ptr<Defaults> defaults = Defaults::inMemory();
    ManualClock clock;
    int fetches = 0;
    QByteArray feedBody;
    QString feedError;
    QList<QUrl> opened;

    DirectUpdater::Parts parts(bool automatic = false, bool configured = true)
    {
        DirectUpdater::Parts p;
        p.config = {configured ? QStringLiteral("https://updates.kovi.example/feed.json") : QString(),
                    QString::fromLatin1(key.publicKey().toBase64()), automatic};
        p.version = QStringLiteral("1.5");
        p.build = QStringLiteral("7");
        p.fetch = [this](const QUrl&, std::function<void(QByteArray, QString)> done) {
            ++fetches;
            done(feedBody, feedError);
        };
        p.openUrl = [this](const QUrl& url) { opened << url; };
        p.networkReady = [] { return true; };
        return p;
    }
};
} // namespace

TEST_F(DirectUpdaterTest, WithoutAFeedThereIsNoUpdater)
{
    DirectUpdater updater(parts(true, false), *defaults, clock);
    updater.start();
    updater.checkForUpdates();
    clock.advance(DirectUpdater::kCheckIntervalMs * 2);
    EXPECT_FALSE(updater.configured());
    EXPECT_FALSE(updater.canCheck());
    EXPECT_EQ(fetches, 0);
    EXPECT_TRUE(updater.startupError().isEmpty());
}

TEST_F(DirectUpdaterTest, OnDemandCheckTellsWhatItFound)
{
    DirectUpdater updater(parts(), *defaults, clock);
    updater.start();
    updater.start(); // a second start does nothing
    ASSERT_TRUE(updater.canCheck());
    EXPECT_EQ(updater.versionText(), "1.5 (7)");
    EXPECT_EQ(updater.footerText(), "Automatic checks are off. You can check for updates manually at any time.");
    QSignalSpy found(&updater, &DirectUpdater::updateFound);
    QSignalSpy current(&updater, &DirectUpdater::upToDate);
    QSignalSpy failed(&updater, &DirectUpdater::checkFailed);

    feedBody = key.feed(payload("1.10"));
    updater.checkForUpdates();
    ASSERT_EQ(found.count(), 1);
    EXPECT_EQ(found.at(0).at(0).toString(), "1.10");
    updater.openDownloadPage(found.at(0).at(1).toString());
    EXPECT_EQ(opened, (QList<QUrl>{QUrl("https://kovi.example/download")}));

    feedBody = key.feed(payload("1.5.0"));
    updater.checkForUpdates();
    EXPECT_EQ(current.count(), 1);

    feedBody = SigningKey().feed(payload("3.0"));
    updater.checkForUpdates();
    EXPECT_EQ(failed.count(), 1) << "a feed signed with another key is refused";
    feedError = QStringLiteral("Host not found");
    updater.checkForUpdates();
    EXPECT_EQ(failed.count(), 2);
    EXPECT_EQ(found.count(), 1);
    EXPECT_TRUE(updater.canCheck());
}

TEST_F(DirectUpdaterTest, BackgroundChecksFollowTheSetting)
{
    feedBody = key.feed(payload("1.5"));
    DirectUpdater updater(parts(true), *defaults, clock);
    EXPECT_TRUE(updater.automaticallyChecksForUpdates()) << "the build's default shows before the start";
    EXPECT_EQ(updater.footerText(),
              "Kovi checks for new versions in the background. You choose when to install them.");
    QSignalSpy current(&updater, &DirectUpdater::upToDate);
    updater.start();
    clock.advance(DirectUpdater::kFirstCheckDelayMs);
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(current.count(), 0) << "a background check says nothing when nothing is new";
    clock.advance(DirectUpdater::kCheckIntervalMs);
    EXPECT_EQ(fetches, 2);

    updater.setAutomaticallyChecksForUpdates(false);
    EXPECT_FALSE(defaults->boolValue(storedName(SettingsKey::UpdaterAutomaticChecks), true));
    clock.advance(DirectUpdater::kCheckIntervalMs * 3);
    EXPECT_EQ(fetches, 2);
    EXPECT_FALSE(DirectUpdater(parts(true), *defaults, clock).automaticallyChecksForUpdates());
}

TEST_F(DirectUpdaterTest, AFailedStartDisablesChecks)
{
    auto p = parts(true);
    p.networkReady = [] { return false; };
    DirectUpdater updater(std::move(p), *defaults, clock);
    updater.start();
    EXPECT_FALSE(updater.canCheck());
    EXPECT_FALSE(updater.startupError().isEmpty());
    EXPECT_EQ(updater.footerText(), "Update checks couldn’t start. Restart Kovi and try again.");
    updater.setAutomaticallyChecksForUpdates(false);
    EXPECT_TRUE(updater.automaticallyChecksForUpdates());
    clock.advance(DirectUpdater::kCheckIntervalMs);
    EXPECT_EQ(fetches, 0);
}
