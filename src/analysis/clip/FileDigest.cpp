/*
 * Computes the hex digest of a file in one pass over its bytes. The path overload opens the file
 * and hands the descriptor to the descriptor overload, which rewinds it, feeds an OpenSSL context
 * piece by piece and turns the final bytes into text through hexString. A failed system call comes
 * back as a FileSystem error with the text of errno, a raised cancel flag as Cancelled.
 */
#include "FileDigest.h"

#include "ModelManifest.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kovi::analysis {

namespace {

constexpr size_t kChunk = 1 << 20;

Error ioError(int err)
{
    return modelError(ModelError::FileSystem, QString::fromLocal8Bit(std::strerror(err)));
}

struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

} // namespace

QString hexString(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

Result<QString> fileDigest(int fd, DigestKind kind, const std::atomic<bool>* cancelled)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return ioError(errno);
    // The descriptor may have been read before, so its position is set back to 0; one that cannot
    // seek, such as a pipe, ends here with an error.
    if (::lseek(fd, 0, SEEK_SET) < 0)
        return ioError(errno);
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    const EVP_MD* md = kind == DigestKind::Sha256 ? EVP_sha256() : EVP_sha1();
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1)
        return modelError(ModelError::FileSystem, QStringLiteral("The digest could not be started."));
    // For a file of 5 bytes the header is "blob 5" and a zero byte, and that zero counts in
    // header.size(), so it is hashed too.
    if (kind == DigestKind::GitBlob) {
        // The header needs only the size; the bytes follow as they are read.
        const QByteArray header = "blob " + QByteArray::number(qint64(st.st_size)) + '\0';
        EVP_DigestUpdate(ctx.get(), header.constData(), size_t(header.size()));
    }
    std::vector<char> buffer(kChunk);
    qint64 hashed = 0;
    while (true) {
        // Looked at once per piece, so a cancel waits for one read at most. A null pointer means
        // the call cannot be cancelled.
        if (cancelled && cancelled->load(std::memory_order_relaxed))
            return modelError(ModelError::Cancelled);
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return ioError(errno);
        }
        if (n == 0)
            break;
        EVP_DigestUpdate(ctx.get(), buffer.data(), size_t(n));
        hashed += n;
    }
    // A file that changed length while being read would give a git id for a
    // header that does not describe the bytes.
    if (kind == DigestKind::GitBlob && hashed != qint64(st.st_size))
        return modelError(ModelError::FileSystem, QStringLiteral("The file changed while it was read."));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    return hexString(QByteArray(reinterpret_cast<const char*>(digest), int(length)));
}

Result<QString> fileDigest(const QString& path, DigestKind kind, const std::atomic<bool>* cancelled)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return ioError(errno);
    auto result = fileDigest(fd, kind, cancelled);
    ::close(fd);
    return result;
}

} // namespace kovi::analysis
