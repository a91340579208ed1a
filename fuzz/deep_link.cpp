// Clip and collection references from outside: "kovi:" links opened by the
// desktop, pasted or sent by an AI client, and bare identifiers. What a link
// names must survive being written as a link and read again.
#include "FuzzSupport.h"
#include "store/DeepLinkParsing.h"

using namespace kovi::store;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    kovi::fuzz::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString reference = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto id = clipIDFromReference(reference)) {
        KOVI_FUZZ_CHECK(!id->isNull());
        KOVI_FUZZ_CHECK(clipIDFromReference(clipLink(*id).toString()) == id);
    }
    if (const auto uri = collectionObjectURIFromReference(reference)) {
        KOVI_FUZZ_CHECK(!uri->isEmpty());
        KOVI_FUZZ_CHECK(collectionObjectURIFromReference(*uri) == uri);
        // References are limited to 1024 bytes, links included.
        const QString link = collectionLink(*uri).toString(QUrl::FullyEncoded);
        if (link.toUtf8().size() <= 1024)
            KOVI_FUZZ_CHECK(collectionObjectURIFromReference(link) == uri);
    }
    return 0;
}
