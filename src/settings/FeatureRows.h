#pragma once
// The labelled rows (title, detail, symbol) that the Extension and Capture
// tabs show, as QML-ready lists.
#include <QVariantList>

namespace kovi::settings {

struct FeatureRow {
    const char* title;
    const char* detail;
    const char* symbol;
};

QVariantList featureRows(std::initializer_list<FeatureRow> rows);

} // namespace kovi::settings
