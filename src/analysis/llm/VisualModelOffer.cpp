/*
 * Turns a sample import followed by a detail close into one offer at most, asking both callbacks
 * at that close.
 */
#include "VisualModelOffer.h"

namespace kovi::analysis {

VisualModelOffer::VisualModelOffer(std::function<bool()> modelChosen, std::function<bool()> modelInstalled,
                                   QObject* parent)
    : QObject(parent), m_modelChosen(std::move(modelChosen)), m_modelInstalled(std::move(modelInstalled))
{
}

void VisualModelOffer::detailClosed()
{
    if (!m_pending)
        return;
    // Cleared before the emit, so a nested close during the signal cannot offer again.
    m_pending = false;
    const bool chosen = m_modelChosen && m_modelChosen();
    const bool installed = m_modelInstalled && m_modelInstalled();
    if (!chosen && !installed)
        emit offerRequested();
}

} // namespace kovi::analysis
