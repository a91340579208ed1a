// Another machine's change log as the sync import reads it from the target:
// the changeset of records, each record's row, its references and its clock.
#include "FuzzSupport.h"
#include "FuzzLibrary.h"

using namespace kovi;

namespace {
fuzz::FuzzLibrary* library = nullptr;
os::Connection* db = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv);
    library = new fuzz::FuzzLibrary(QStringLiteral("here"));
    db = library->connection().release();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::applyAndRollBack(*library, *db, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
