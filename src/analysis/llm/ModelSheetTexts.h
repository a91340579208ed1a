#pragma once
// The texts of the model setup views that follow the model's state: the
// better-tags control, the setup sheet's cards and the visual-model offer.
#include <QString>

namespace kovi::analysis {

enum class BetterTagsContext { settings, onboarding };

// "Downloading… 42%": the progress (0…1) in whole percent, truncated.
QString downloadingLabel(double progress);
// "1.2 GB / 3.4 GB".
QString byteCountsText(qint64 received, qint64 total);
QString downloadButtonText(BetterTagsContext context, const QString& approxSizeText);
QString retryButtonText(BetterTagsContext context);
QString downloadFailedText(const QString& message);
QString upgradeNoteText();
// "Downloaded · ~3.4 GB" when installed, else "One-time download, ~3.4 GB".
QString modelSizeLabel(bool installed, const QString& approxSizeText);
// What the visual-model offers show instead of a download when the runtime
// cannot run on this computer.
QString runtimeMissingText();

struct OfferTexts {
    QString badgeSymbol;
    QString title;
    QString subtitle;
    QString sizeRow;
};
OfferTexts offerTexts(bool ready, const QString& approxSizeText);

} // namespace kovi::analysis
