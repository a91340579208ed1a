/*
 * Turns the state of the model setup into the wording shown for it. The functions keep no state:
 * the result follows from the arguments, with a context or a ready flag choosing between two
 * wordings. Sizes given as approxSizeText are inserted as they come, while byte counts and
 * progress are formatted here.
 */
#include "ModelSheetTexts.h"

#include <QLocale>
#include <cmath>

namespace kovi::analysis {

QString downloadingLabel(double progress)
{
    // Clamping first keeps the label within 0% and 100%. Truncating means 100% appears only at
    // full progress: 0.999 gives 99.
    const int percent = int(std::trunc(std::clamp(progress, 0.0, 1.0) * 100.0));
    return QStringLiteral("Downloading\u2026 %1%").arg(percent);
}

QString byteCountsText(qint64 received, qint64 total)
{
    // A fixed English locale keeps the decimal point the same on every computer, and SI units
    // count in thousands: 1,200,000,000 bytes read "1.2 GB".
    const QLocale locale(QLocale::English);
    return locale.formattedDataSize(received, 1, QLocale::DataSizeSIFormat) + QStringLiteral(" / ")
           + locale.formattedDataSize(total, 1, QLocale::DataSizeSIFormat);
}

QString downloadButtonText(BetterTagsContext context, const QString& approxSizeText)
{
    // The size appears only in the settings wording; for onboarding approxSizeText is ignored.
    return context == BetterTagsContext::settings ? QStringLiteral("Download (") + approxSizeText + QLatin1Char(')')
                                                  : QStringLiteral("Download Advanced Visual Tagging");
}

QString retryButtonText(BetterTagsContext context)
{
    return context == BetterTagsContext::settings ? QStringLiteral("Try again") : QStringLiteral("Try Again");
}

QString downloadFailedText(const QString& message) { return QStringLiteral("Download failed: ") + message; }

QString upgradeNoteText()
{
    return QStringLiteral("Upgrades the previously downloaded model, which keeps working until then and is removed "
                          "automatically afterwards.");
}

QString modelSizeLabel(bool installed, const QString& approxSizeText)
{
    return installed ? QStringLiteral("Downloaded \u00b7 ") + approxSizeText
                     : QStringLiteral("One-time download, ") + approxSizeText;
}

QString runtimeMissingText()
{
    return QStringLiteral("The visual model needs llama-server (from llama.cpp), which is not installed on this "
                          "computer. Install it, or set KOVI_LLAMA_SERVER to its path, then restart Kovi.");
}

OfferTexts offerTexts(bool ready, const QString& approxSizeText)
{
    // The values fill OfferTexts by position: badge, title, subtitle, size row. Reordering its
    // fields would swap texts without a compile error, as all are strings.
    if (ready)
        return {QStringLiteral("checkmark"), QStringLiteral("Visual model is ready"),
                QStringLiteral("The optional visual model will now be used for new saves."),
                QStringLiteral("Installed and ready")};
    return {QStringLiteral("sparkles"), QStringLiteral("Improve visual tagging"),
            QStringLiteral("An optional visual model recognizes finer objects, styles, and context for more accurate "
                           "tags. Download it now or anytime later from Settings."),
            QStringLiteral("One-time download, ") + approxSizeText};
}

} // namespace kovi::analysis
