// Manifest rules, download addresses, the model folder's safety checks and
// the verification of installed files.
#include "analysis/clip/FileDigest.h"
#include "analysis/clip/ModelFolder.h"
#include "support/TempRoot.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace kovi::analysis;

namespace {

// Forty lower-case hex digits, the form the manifest rules accept; the table below refuses the
// same text in upper case or one digit short. The two digests that follow are both of the six
// bytes "hello\n", so one content can satisfy either kind of entry.
const QString kRevision = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
const QString kHelloSha256 = QStringLiteral("5891b5b522d5df086d0ff0b110fbd9d21bb4fc7163af34d08286a2e846f6be03");
const QString kHelloGitBlob = QStringLiteral("ce013625030ba8dba906f756967f9e9ca394464a");

// One entry carries a SHA-256 and lies in a subfolder, the other carries a Git blob id and lies at
// the top, so both digest kinds and both path depths are covered. It returns a new value on each
// call, which lets a test change its copy freely.
ModelManifest demoManifest()
{
    return ModelManifest{QStringLiteral("demo"), ModelHost::Hub, QStringLiteral("owner/name"), kRevision,
                         {ModelFileEntry{QStringLiteral("sub/hello.txt"), 6, kHelloSha256, {}},
                          ModelFileEntry{QStringLiteral("git.txt"), 6, {}, kHelloGitBlob}}};
}

// The order of the two checks matters: the error is read only once the status is known to have
// failed.
bool isError(const kovi::Status& s, ModelError code)
{
    return !s.ok() && isModelError(s.error(), code);
}

} // namespace

TEST(ModelManifest, RefusesEveryBrokenRule)
{
    // The unchanged manifest has to pass first. Otherwise a case below could be refused for a
    // fault in the base data and not for the rule it names.
    EXPECT_TRUE(validateManifest(demoManifest()).ok());
    // A copy, because the manifest it comes from is a temporary that ends with this statement.
    const ModelFileEntry good = demoManifest().files[0];
    // Each case breaks the manifest through its change function; the name only serves to identify
    // it in a failure message.
    struct Case {
        const char* name;
        std::function<void(ModelManifest&)> change;
    };
    // The inner lambda holds the path by value, since it runs in the loop below, long after the
    // parameter of the outer call is gone.
    auto withPath = [&](QString path) { return [path](ModelManifest& m) { m.files[0].path = path; }; };
    const std::vector<Case> cases = {
        {"upper-case revision", [](ModelManifest& m) { m.revision = m.revision.toUpper(); }},
        {"39-character revision", [](ModelManifest& m) { m.revision.chop(1); }},
        {"repo without a slash", [](ModelManifest& m) { m.repo = QStringLiteral("ownername"); }},
        {"repo with two slashes", [](ModelManifest& m) { m.repo = QStringLiteral("a/b/c"); }},
        {"no files", [](ModelManifest& m) { m.files.clear(); }},
        {"101 files",
         [&](ModelManifest& m) {
             // Paths f0 to f100 are distinct, each size is 1 and the digest is well formed, so the
             // number of files is the only thing left to refuse.
             m.files.clear();
             for (int i = 0; i < 101; ++i)
                 m.files.push_back(ModelFileEntry{QStringLiteral("f%1").arg(i), 1, good.sha256, {}});
         }},
        {"parent component", withPath(QStringLiteral("a/../b"))},
        {"dot component", withPath(QStringLiteral("./b"))},
        {"empty component", withPath(QStringLiteral("a//b"))},
        {"absolute path", withPath(QStringLiteral("/etc/passwd"))},
        {"backslash", withPath(QStringLiteral("a\\b"))},
        {"control character", withPath(QStringLiteral("a\u0007b"))},
        {"format character", withPath(QStringLiteral("a\u202Eb"))},
        {"repeated path", [](ModelManifest& m) { m.files[1].path = m.files[0].path; }},
        {"size 0", [](ModelManifest& m) { m.files[0].size = 0; }},
        {"size above 5 GB", [](ModelManifest& m) { m.files[0].size = kMaxModelFileSize + 1; }},
        {"sizes above 8 GB",
         [](ModelManifest& m) {
             // Each size stays under the limit for a single file, but together they make
             // 9,000,000,000 bytes, so only the rule on the total can catch this.
             m.files[0].size = 4'500'000'000;
             m.files[1].size = 4'500'000'000;
         }},
        {"no digest", [](ModelManifest& m) { m.files[0].sha256.clear(); }},
        {"short digest", [](ModelManifest& m) { m.files[1].gitOID.chop(1); }},
        {"folder id with a slash", [](ModelManifest& m) { m.id = QStringLiteral("a/b"); }},
        {"folder id ..", [](ModelManifest& m) { m.id = QStringLiteral(".."); }},
    };
    for (const auto& c : cases) {
        // A new manifest per case keeps one case's damage from carrying over into the next and
        // hiding a rule that no longer works.
        ModelManifest m = demoManifest();
        c.change(m);
        // The exact code is checked, so a refusal for another kind of error does not count as a
        // pass.
        EXPECT_TRUE(isError(validateManifest(m), ModelError::InvalidManifest)) << c.name;
    }
}

TEST(ModelManifest, BuildsDownloadAddressesOnTheAllowedHostsOnly)
{
    const ModelHosts hosts;
    ModelManifest m = demoManifest();
    // The revision is part of the address, so the download is tied to one fixed state of the
    // repository and not to a branch that can move.
    auto hub = downloadURL(m, m.files[0], hosts);
    ASSERT_TRUE(hub.ok());
    EXPECT_EQ(hub.value().toString(),
              QStringLiteral("https://huggingface.co/owner/name/resolve/%1/sub/hello.txt").arg(kRevision));

    // Only the host changes. The raw address has the same repo, revision and path, but no
    // "resolve" component.
    m.host = ModelHost::GitHubRaw;
    auto raw = downloadURL(m, m.files[0], hosts);
    ASSERT_TRUE(raw.ok());
    EXPECT_EQ(raw.value().toString(),
              QStringLiteral("https://raw.githubusercontent.com/owner/name/%1/sub/hello.txt").arg(kRevision));

    ModelHosts plain;
    // The host name is the usual one and only the scheme differs, so the refusal comes from the
    // missing https. The manifest still selects GitHubRaw, which is why this is the field to
    // change.
    plain.gitHubRaw = QUrl(QStringLiteral("http://raw.githubusercontent.com"));
    EXPECT_FALSE(downloadURL(m, m.files[0], plain).ok());
    // Back to the default hosts, so now the path alone is wrong. downloadURL refuses it without
    // the test having called validateManifest first.
    m.files[0].path = QStringLiteral("../x");
    EXPECT_FALSE(downloadURL(m, m.files[0], hosts).ok());
}

TEST(ModelFolder, RefusesLinksAndWrongKindsOnThePath)
{
    kovi::test::TempRoot root;
    const QString models = root.file(QStringLiteral("models"));
    // The links below point to a directory that exists, so a refusal is due to the link itself and
    // not to a missing target.
    ASSERT_TRUE(QDir().mkpath(root.file(QStringLiteral("elsewhere"))));

    // The models folder itself a link.
    ASSERT_TRUE(QFile::link(root.file(QStringLiteral("elsewhere")), models));
    auto linkedModels = ModelFolder::open(models, QStringLiteral("demo"));
    ASSERT_FALSE(linkedModels.ok());
    EXPECT_TRUE(isModelError(linkedModels.error(), ModelError::UnsafePath));
    // This removes the link and not the directory behind it, which the next link uses again. The
    // name must be free before a real models folder can be made.
    QFile::remove(models);

    // The model folder a link.
    ASSERT_TRUE(QDir().mkpath(models));
    // The same check one level down: the models folder is now real and only the folder named by
    // the id is a link.
    ASSERT_TRUE(QFile::link(root.file(QStringLiteral("elsewhere")), models + QStringLiteral("/demo")));
    auto linked = ModelFolder::open(models, QStringLiteral("demo"));
    ASSERT_FALSE(linked.ok());
    EXPECT_TRUE(isModelError(linked.error(), ModelError::UnsafePath));
    QFile::remove(models + QStringLiteral("/demo"));

    // With both links gone, the same call succeeds, which shows that they were the reason for the
    // refusals above. The opened folder is kept while the tree beneath it changes, so destination
    // has to look at the disk on each call.
    auto folder = ModelFolder::open(models, QStringLiteral("demo"));
    ASSERT_TRUE(folder.ok()) << folder.error().description().toStdString();
    const ModelManifest m = demoManifest();

    // A directory where the file goes; a file where a folder goes; a link as the file.
    ASSERT_TRUE(QDir().mkpath(models + QStringLiteral("/demo/git.txt")));
    auto dirAsFile = folder.value().destination(m.files[1]);
    ASSERT_FALSE(dirAsFile.ok());
    EXPECT_TRUE(isModelError(dirAsFile.error(), ModelError::UnsafePath));

    // A plain file now holds the name "sub", which sub/hello.txt needs as a folder. The fault is
    // in the middle of the path, not at its end.
    root.write(QStringLiteral("models/demo/sub"), "x");
    auto fileAsDir = folder.value().destination(m.files[0]);
    ASSERT_FALSE(fileAsDir.ok());
    EXPECT_TRUE(isModelError(fileAsDir.error(), ModelError::UnsafePath));
    QFile::remove(models + QStringLiteral("/demo/sub"));

    // The parent is a proper directory this time, leaving the last component as the only thing
    // wrong.
    ASSERT_TRUE(QDir().mkpath(models + QStringLiteral("/demo/sub")));
    // The link's target holds exactly the content the manifest expects. Size and digest would
    // match, so only a check for the link can refuse it.
    ASSERT_TRUE(QFile::link(root.write(QStringLiteral("secret"), "hello\n"), models + QStringLiteral("/demo/sub/hello.txt")));
    auto linkAsFile = folder.value().destination(m.files[0]);
    ASSERT_FALSE(linkAsFile.ok());
    EXPECT_TRUE(isModelError(linkAsFile.error(), ModelError::UnsafePath));
}

TEST(ModelFolder, VerifiesSizeAndDigestAndDeletesBadFiles)
{
    kovi::test::TempRoot root;
    const QString models = root.file(QStringLiteral("models"));
    // The models folder has not been created at this point, and open still has to succeed.
    auto folder = ModelFolder::open(models, QStringLiteral("demo"));
    ASSERT_TRUE(folder.ok());
    const ModelManifest m = demoManifest();
    // The entry field is an index into the manifest's files: 0 is checked by SHA-256, 1 by Git
    // blob id.
    struct Case {
        const char* name;
        int entry;
        QByteArray content;
        std::optional<ModelError> error; // nothing: verified, the file stays
    };
    // "hellO\n" also has 6 bytes, so it passes the size check and fails on the digest. "hello!\n"
    // has 7 and is wrong by size already.
    const std::vector<Case> cases = {
        {"sha256 matches", 0, "hello\n", std::nullopt},
        {"git blob id matches", 1, "hello\n", std::nullopt},
        {"wrong digest", 0, "hellO\n", ModelError::Integrity},
        {"wrong git blob id", 1, "hellO\n", ModelError::Integrity},
        {"wrong size", 0, "hello!\n", ModelError::Integrity},
    };
    for (const auto& c : cases) {
        const auto& entry = m.files[size_t(c.entry)];
        // The first case leaves its verified file in place, so the third asks for the destination
        // of a file that exists. A regular file there must not be refused.
        auto dest = folder.value().destination(entry);
        ASSERT_TRUE(dest.ok()) << c.name;
        root.write(QStringLiteral("models/demo/") + entry.path, c.content);
        const auto status = ModelFolder::verifyFile(entry, dest.value());
        if (!c.error) {
            EXPECT_TRUE(status.ok()) << c.name;
            EXPECT_TRUE(QFile::exists(models + QStringLiteral("/demo/") + entry.path)) << c.name;
        } else {
            ASSERT_FALSE(status.ok()) << c.name;
            EXPECT_TRUE(isModelError(status.error(), *c.error)) << c.name;
            // The message has to name the entry's path, so that a user can tell which of several
            // files was bad.
            EXPECT_TRUE(status.error().message.contains(entry.path)) << c.name;
            EXPECT_FALSE(QFile::exists(models + QStringLiteral("/demo/") + entry.path)) << c.name;
        }
    }
}

TEST(ModelFolder, DigestsStreamLargeFiles)
{
    kovi::test::TempRoot root;
    // 3 MiB plus 17 bytes is 3,145,745, an odd number, so reading in blocks of an even size ends
    // with a partial block that must be hashed too.
    QByteArray big(3 * 1024 * 1024 + 17, 'k');
    const QString path = root.write(QStringLiteral("big"), big);
    EXPECT_EQ(fileDigest(path, DigestKind::Sha256).value(),
              QString::fromLatin1(QCryptographicHash::hash(big, QCryptographicHash::Sha256).toHex()));
    // Git hashes a header before the content, here "blob 3145745" and a zero byte. The zero is
    // appended as a char because a C string would end at it.
    const QByteArray blob = "blob " + QByteArray::number(big.size()) + '\0' + big;
    EXPECT_EQ(fileDigest(path, DigestKind::GitBlob).value(),
              QString::fromLatin1(QCryptographicHash::hash(blob, QCryptographicHash::Sha1).toHex()));
}

TEST(ModelFolder, VerifyInstallationTrustsOnlyAMatchingMarker)
{
    kovi::test::TempRoot root;
    const QString models = root.file(QStringLiteral("models"));
    const ModelManifest m = demoManifest();
    auto folder = ModelFolder::open(models, m.id);
    ASSERT_TRUE(folder.ok());
    const QString marker = models + QStringLiteral("/demo/.complete");
    // The file is opened anew on each call, so the result is what is on disk now. A missing marker
    // reads as empty.
    auto readMarker = [&] {
        QFile f(marker);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };

    // A matching marker is enough: the (absent) files are not read.
    ASSERT_TRUE(folder.value().writeMarker(m.revision).ok());
    // The marker holds the bare revision, without a line break.
    EXPECT_EQ(readMarker(), kRevision.toUtf8());
    EXPECT_TRUE(verifyInstallation(m, models).ok());

    // A marker of 129 bytes, or another text, makes every file be checked
    // again; with all files right the marker is rewritten.
    ASSERT_TRUE(QDir().mkpath(models + QStringLiteral("/demo/sub")));
    root.write(QStringLiteral("models/demo/sub/hello.txt"), "hello\n");
    root.write(QStringLiteral("models/demo/git.txt"), "hello\n");
    // The first text is the right 40-character revision followed by 89 more bytes, so comparing
    // only the beginning would wrongly accept it.
    for (const QByteArray& stale : {kRevision.toUtf8() + QByteArray(89, 'x'), QByteArray("other")}) {
        root.write(QStringLiteral("models/demo/.complete"), stale);
        EXPECT_TRUE(verifyInstallation(m, models).ok());
        // Success alone would not show that the stale text was replaced, so the content is read
        // back.
        EXPECT_EQ(readMarker(), kRevision.toUtf8());
    }

    // A file missing during re-verification removes the marker.
    root.write(QStringLiteral("models/demo/.complete"), "other");
    // The marker was made stale first, because with a matching one the missing file would go
    // unnoticed, as the start of this test shows.
    QFile::remove(models + QStringLiteral("/demo/git.txt"));
    EXPECT_FALSE(verifyInstallation(m, models).ok());
    EXPECT_FALSE(QFile::exists(marker));
    // Without its marker the model no longer counts as installed, even though sub/hello.txt is
    // still there and correct.
    EXPECT_FALSE(isModelInstalled(models, m.id));
}
