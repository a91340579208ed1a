// Model checkpoints (a pickled state dict in a ZIP archive), as a download
// or a file put in the model folder may present them: every tensor the
// reader accepts must lie wholly inside its storage.
#include "FuzzSupport.h"
#include "analysis/clip/StateDictArchive.h"

#include <QFile>
#include <QTemporaryDir>

using namespace kovi;
using namespace kovi::analysis;

namespace {
QTemporaryDir* folder = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv);
    // Memory-backed when /dev/shm is there: one file is written per input.
    folder = QFile::exists(QStringLiteral("/dev/shm")) ? new QTemporaryDir(QStringLiteral("/dev/shm/kovi-fuzz-XXXXXX"))
                                                      : new QTemporaryDir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = folder->filePath(QStringLiteral("model.pt"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            abort();
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    QString error;
    const auto archive = StateDictArchive::open(path, &error);
    if (!archive) {
        KOVI_FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    volatile char sink = 0;
    for (const auto& [name, tensor] : archive->tensors()) {
        KOVI_FUZZ_CHECK(tensor.sizes.size() == tensor.strides.size());
        const int element = ArchiveTensor::elementSize(tensor.type);
        __int128 last = tensor.offset;
        bool empty = false;
        for (size_t d = 0; d < tensor.sizes.size(); ++d) {
            empty = empty || tensor.sizes[d] == 0;
            last += __int128(tensor.sizes[d] - 1) * tensor.strides[d];
        }
        if (empty)
            continue;
        KOVI_FUZZ_CHECK(tensor.offset >= 0 && last < tensor.storageElements);
        // The first and last bytes the tensor covers are readable.
        sink = sink ^ tensor.storage[tensor.offset * element];
        sink = sink ^ tensor.storage[qint64(last) * element + element - 1];
    }
    return 0;
}
