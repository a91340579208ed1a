#pragma once
// The clip detail's prompt generator in the running application: reads the
// clip's stored texts in the main context and its image (fetched from the
// sync target first when only the target holds it) and hands them to the
// analysis' image-prompt generator.
#include "detail/PromptGenerator.h"

#include <QObject>
#include <QString>

namespace kovi::analysis {
class ImagePromptGenerator;
}
namespace kovi::os {
class Context;
}
namespace kovi::store {
class Clip;
}
namespace kovi::sync {
class LocalOriginals;
}

namespace kovi::app {

class DetailPromptGenerator final : public detail::PromptGenerator {
public:
    DetailPromptGenerator(analysis::ImagePromptGenerator& generator, os::Context& mainContext,
                          sync::LocalOriginals& originals);

    bool isAvailable() const override;
    void generate(const os::ObjectID& clip, std::function<void(std::optional<QString>)> done) override;

private:
    void generateFrom(const store::Clip& clip, const QString& imagePath, std::function<void(std::optional<QString>)> done);

    analysis::ImagePromptGenerator& m_generator;
    os::Context& m_context;
    sync::LocalOriginals& m_originals;
    QObject m_alive; // fetches answer only while this object exists
};

} // namespace kovi::app
