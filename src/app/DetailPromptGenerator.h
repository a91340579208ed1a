#pragma once
// The clip detail's prompt generator in the running application: reads the
// clip's stored texts and local image in the main context and hands them to
// the analysis' image-prompt generator.
#include "detail/PromptGenerator.h"

#include <QString>

namespace kovi::analysis {
class ImagePromptGenerator;
}
namespace kovi::os {
class Context;
}

namespace kovi::app {

class DetailPromptGenerator final : public detail::PromptGenerator {
public:
    DetailPromptGenerator(analysis::ImagePromptGenerator& generator, os::Context& mainContext, QString storageRoot);

    bool isAvailable() const override;
    void generate(const os::ObjectID& clip, std::function<void(std::optional<QString>)> done) override;

private:
    analysis::ImagePromptGenerator& m_generator;
    os::Context& m_context;
    QString m_storageRoot;
};

} // namespace kovi::app
