// The stored query of a smart collection, as read back from the store (a
// synced peer or an old version may have written it): what reads must
// survive writing and reading again unchanged.
#include "FuzzSupport.h"
#include "store/StoredSearchQuery.h"

using namespace kovi::store;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    kovi::fuzz::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString json = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto query = StoredSearchQuery::fromJson(json);
    if (!query)
        return 0;
    const QString written = query->toJson();
    const auto again = StoredSearchQuery::fromJson(written);
    KOVI_FUZZ_CHECK(again.has_value());
    KOVI_FUZZ_CHECK(*again == *query);
    KOVI_FUZZ_CHECK(again->toJson() == written);
    return 0;
}
