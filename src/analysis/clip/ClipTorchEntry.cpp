// The one exported function of the torch module: the backend that loads the
// MobileCLIP encoders.
#include "MobileClipEncoders.h"

namespace kovi::analysis {
namespace {

class TorchBackend final : public ClipEncoderBackend {
public:
    std::unique_ptr<ClipEncoders> load(const QString& checkpointPath, const ClipEncoders::LoadOptions& options,
                                       QString* error) const override
    {
        return MobileClipEncoders::load(checkpointPath, options, error);
    }
    bool writeRandomCheckpoint(const QString& path, uint64_t seed, QString* error) const override
    {
        return MobileClipEncoders::writeRandomCheckpoint(path, seed, error);
    }
};

} // namespace
} // namespace kovi::analysis

extern "C" __attribute__((visibility("default"))) const kovi::analysis::ClipEncoderBackend* kovi_clip_torch_backend()
{
    static const kovi::analysis::TorchBackend backend; // stateless
    return &backend;
}
