// The record of an original on the sync target
// ("originals/<role><CLIP UUID>.json"), as another machine wrote it: what is
// accepted names one file, a SHA-256 digest and a size, and reads back the
// same once written again.
#include "FuzzSupport.h"
#include "platform/SafePath.h"
#include "sync/OriginalRecord.h"

using namespace kovi;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto record = sync::OriginalRecord::fromJson(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!record)
        return 0;
    const sync::OriginalRecord& r = record.value();
    KOVI_FUZZ_CHECK(kovi::isSafeFileName(r.fileName));
    KOVI_FUZZ_CHECK(r.sha256.size() == 64 && r.size >= 0);
    for (const QChar c : r.sha256)
        KOVI_FUZZ_CHECK((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')));
    KOVI_FUZZ_CHECK(!r.blobPath().contains(QStringLiteral("..")));
    const auto again = sync::OriginalRecord::fromJson(r.toJson());
    KOVI_FUZZ_CHECK(again && again.value().fileName == r.fileName && again.value().sha256 == r.sha256
                    && again.value().size == r.size);
    return 0;
}
