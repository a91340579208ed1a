/*
 * Keeps the parts it was given, builds the look index at construction when there is a store, and
 * makes the file dialog chooser on first need.
 */
#include "DetailServices.h"

#include "FileDialogChooser.h"

namespace kovi::detail {

// Reads m_parts.store, not parts, which has been moved from; m_parts is declared first and so is
// ready.
DetailServices::DetailServices(Parts parts, QObject* parent)
    : QObject(parent), m_parts(std::move(parts)),
      m_sameLook(m_parts.store ? std::make_unique<SameLookIndex>(*m_parts.store) : nullptr)
{
}

DetailServices::~DetailServices() = default;

SaveTargetChooser& DetailServices::saveChooser()
{
    if (m_parts.saveChooser)
        return *m_parts.saveChooser;
    if (!m_dialog)
        m_dialog = std::make_unique<FileDialogChooser>();
    return *m_dialog;
}

} // namespace kovi::detail
