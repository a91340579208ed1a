#pragma once
// The eleven tools an AI client sees in "tools/list": names, descriptions
// and the JSON Schemas of their arguments. Built once, never changed.
#include <nlohmann/json.hpp>

namespace kovi::servers::mcp {

const nlohmann::json& toolsList();
const nlohmann::json& collectionIDProperty();
const nlohmann::json& includeSubcollectionsProperty();

} // namespace kovi::servers::mcp
