// Image headers from outside (captures, web downloads, AI clients, dropped
// and imported files): type, frame count and sizes read without decoding,
// under the network and the local limits.
#include "FuzzSupport.h"
#include "media/ImageValidation.h"
#include "web/ImageCheck.h"

using namespace kovi;
namespace validation = kovi::media::ImageValidation;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv);
    return 0;
}

namespace {

void probe(const QByteArray& bytes, const validation::Limits& limits)
{
    const auto result = validation::validate(bytes, limits);
    if (!result) {
        KOVI_FUZZ_CHECK(validation::validationError(result.error()).has_value());
        return;
    }
    const validation::Metadata& m = result.value();
    KOVI_FUZZ_CHECK(!m.typeIdentifier.isEmpty());
    KOVI_FUZZ_CHECK(m.width >= 1 && m.height >= 1 && m.frameCount >= 1);
    KOVI_FUZZ_CHECK(m.width <= limits.maxDimension && m.height <= limits.maxDimension);
    KOVI_FUZZ_CHECK(m.width * m.height <= limits.maxPixels && m.frameCount <= limits.maxFrames);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    probe(bytes, validation::network);
    probe(bytes, validation::local);
    const web::ImageCheck check = web::checkNetworkImage(bytes);
    if (check.ok)
        KOVI_FUZZ_CHECK(check.width >= 1 && check.height >= 1 && check.frames >= 1 && !check.format.isEmpty());
    return 0;
}
