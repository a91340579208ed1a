// A WebDAV server's answer to PROPFIND as the WebDAV sync target reads it:
// the multistatus XML, the entry that is the asked-for path itself, the
// names of files, folders and our own temporaries. The input is the depth
// (one byte), the asked-for path, then the answer.
#include "FuzzSupport.h"
#include "platform/SafePath.h"
#include "platform/synctarget/WebDavListing.h"

#include <algorithm>

using namespace kovi;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    const int depth = input.byte() % 2;
    const QString own = input.text();
    const auto listing = platform::readDavListing(input.rest(), own, depth);
    if (!listing)
        return 0;
    // Only plain names come out, and in order: they become paths on the target.
    for (const QString& folder : listing.value().folders)
        KOVI_FUZZ_CHECK(kovi::isSafeFileName(folder) && !folder.startsWith(QLatin1Char('.')));
    for (const auto& list : {listing.value().temporaries, depth == 1 ? listing.value().files : QList<platform::SyncEntry>{}})
        for (const platform::SyncEntry& file : list)
            KOVI_FUZZ_CHECK(kovi::isSafeFileName(file.name));
    const auto& files = listing.value().files;
    KOVI_FUZZ_CHECK(std::is_sorted(files.cbegin(), files.cend(),
                                   [](const platform::SyncEntry& a, const platform::SyncEntry& b) { return a.name < b.name; }));
    return 0;
}
