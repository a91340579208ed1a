#pragma once
// Logging: one QLoggingCategory per area, named "kovi.<area>".
// Values that may identify the user go through redact(), which hides them
// unless KOVI_LOG_PRIVATE=1 is set in the environment.
#include <QLoggingCategory>
#include <QString>

namespace kovi::log {

// The category for an area such as "ingest" or "capture-server". The same
// object is returned for the same area for the life of the process.
const QLoggingCategory& category(const char* area);

// True when private values are written to the log as they are.
bool privateValuesShown();

// The value itself when private values are shown, else "<private>".
QString redact(const QString& value);

} // namespace kovi::log

#define KOVI_LOG_DEBUG(area) qCDebug(::kovi::log::category(area))
#define KOVI_LOG_INFO(area) qCInfo(::kovi::log::category(area))
#define KOVI_LOG_WARN(area) qCWarning(::kovi::log::category(area))
#define KOVI_LOG_ERROR(area) qCCritical(::kovi::log::category(area))
