// A link file (".weburl") placed in the inbox: the web address it holds, as
// the inbox takes it, and the address as it is compared with a clip's
// stored source address.
#include "FuzzSupport.h"
#include "ingest/LinkFile.h"
#include "web/AddressRules.h"

using namespace kovi;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto link = ingest::linkOf(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!link)
        return 0;
    KOVI_FUZZ_CHECK(web::isWebAddress(*link));
    // The stored text of the address reads back as the same address.
    const QUrl again(link->toString(QUrl::FullyEncoded), QUrl::StrictMode);
    KOVI_FUZZ_CHECK(again.isValid() && web::isWebAddress(again));
    KOVI_FUZZ_CHECK(again.toString(QUrl::FullyEncoded) == link->toString(QUrl::FullyEncoded));
    return 0;
}
