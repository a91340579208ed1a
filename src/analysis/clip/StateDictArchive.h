#pragma once
// The checkpoint file format of the published weights, read and written
// without Python or torch: a ZIP archive (stored entries) holding
// "<name>/data.pkl", a pickle of an ordered dict from parameter names to
// tensors, and one "<name>/data/<key>" entry of raw little-endian bytes per
// tensor storage. Only the pickle opcodes and globals that a state dict uses
// are understood; anything else refuses the file.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kovi::analysis {

enum class TensorType { Float32, Float16, BFloat16, Float64, Int64, Int32 };

// One tensor of the archive: a view into a storage's bytes.
struct ArchiveTensor {
    TensorType type = TensorType::Float32;
    std::vector<int64_t> sizes;
    std::vector<int64_t> strides;
    int64_t offset = 0;         // in elements
    const char* storage = nullptr; // the storage's bytes, valid while the archive lives
    int64_t storageElements = 0;

    static int elementSize(TensorType type);
};

class StateDictArchive {
public:
    // Nothing, with a reason in *error, when the file is not such an archive.
    static std::unique_ptr<StateDictArchive> open(const QString& path, QString* error = nullptr);

    const std::map<std::string, ArchiveTensor>& tensors() const { return m_tensors; }

    // Writes tensors (contiguous, each its own storage) in the same format:
    // an ordered dict, tensors rebuilt from persistent storages, memoised
    // globals, 64-byte aligned stored entries.
    struct Entry {
        std::string name;
        TensorType type = TensorType::Float32;
        std::vector<int64_t> sizes;
        QByteArray bytes;
    };
    static bool write(const QString& path, const std::vector<Entry>& entries, QString* error = nullptr);

private:
    QFile m_file;
    const uchar* m_data = nullptr;
    qint64 m_size = 0;
    std::map<std::string, ArchiveTensor> m_tensors;

    friend class ArchiveReader;
};

} // namespace kovi::analysis
