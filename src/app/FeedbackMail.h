#pragma once
// The mail link of "Send Feedback…": a "mailto" link to the support address
// with the subject "Kovi feedback" and a body naming the version, build (when
// known), operating system and AI engine.
#include <QString>
#include <QUrl>
#include <optional>

namespace kovi::app {

struct FeedbackFacts {
    QString version;  // empty: unknown
    QString build;    // empty: unknown
    QString os;
    bool downloadedModel = false;
    QString supportAddress;
};

std::optional<QUrl> feedbackMailURL(const FeedbackFacts& facts);

} // namespace kovi::app
