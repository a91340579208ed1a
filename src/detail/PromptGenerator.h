#pragma once
// Writes an image-generator prompt for a clip with the on-device language
// model. The detail only talks to this interface; without a generator the
// sheet says that no model is available.
#include "platform/objectstore/ObjectID.h"

#include <QString>
#include <functional>
#include <optional>

namespace kovi::detail {

class PromptGenerator {
public:
    virtual ~PromptGenerator() = default;
    // Whether a prompt model can run now.
    virtual bool isAvailable() const = 0;
    // Answers on the GUI thread with the prompt, or nothing when none came.
    virtual void generate(const os::ObjectID& clip, std::function<void(std::optional<QString>)> done) = 0;
};

} // namespace kovi::detail
