// An original's record as another machine wrote it: only a plain file name,
// a SHA-256 digest and a whole, representable size are taken.
#include "sync/OriginalRecord.h"

#include <gtest/gtest.h>

namespace kovi::sync::test {
namespace {

// Each row goes through fromJson on its own. The refused rows change one thing in an otherwise
// valid record, except for the last, which does not parse at all.
TEST(OriginalRecord, OnlyAPlainNameADigestAndAWholeSizeAreTaken)
{
    // Sixty-four lower-case hex digits are the length of a SHA-256 digest in text. The digit has
    // to be a letter, because toUpper() would leave a digest of numerals unchanged and the
    // upper-case row would then test nothing.
    const QByteArray digest(64, 'a');
    const struct {
        const char* name;
        QByteArray json;
        // Zero is a size like any other here, so the empty file has a value and only an empty
        // optional means refusal.
        std::optional<qint64> size; // none: refused
    } cases[] = {
        {"as written", R"({"fileName":"IMG_1.heic","sha256":")" + digest + R"(","size":1048576})", 1048576},
        {"empty file", R"({"fileName":"a.jpg","sha256":")" + digest + R"(","size":0})", 0},
        {"beyond qint64", R"({"fileName":"a.jpg","sha256":")" + digest + R"(","size":1048579999999999999996})", {}},
        {"huge", R"({"fileName":"a.jpg","sha256":")" + digest + R"(","size":1e300})", {}},
        {"fraction", R"({"fileName":"a.jpg","sha256":")" + digest + R"(","size":1.5})", {}},
        {"negative", R"({"fileName":"a.jpg","sha256":")" + digest + R"(","size":-1})", {}},
        {"text size", R"({"fileName":"a.jpg","sha256":")" + digest + R"(","size":"12"})", {}},
        {"path", R"({"fileName":"../a.jpg","sha256":")" + digest + R"(","size":1})", {}},
        {"upper-case digest", R"({"fileName":"a.jpg","sha256":")" + digest.toUpper() + R"(","size":1})", {}},
        {"not JSON", "{", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto record = OriginalRecord::fromJson(c.json);
        // A mismatch ends the whole test, so rows after the first wrong one are not run.
        ASSERT_EQ(record.ok(), c.size.has_value());
        if (record.ok())
            EXPECT_EQ(record.value().size, *c.size);
    }
}

} // namespace
} // namespace kovi::sync::test
