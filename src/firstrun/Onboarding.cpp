/*
 * Steps a new user through an ordered list of pages without holding a position of its own. Each
 * query reads the stored page; advance() and goBack() turn it into an index into kPages and store
 * the neighbour. The settings signal then comes back as changed(), so views follow the stored
 * value. SetupProgress matters only for the main button's title.
 */
#include "Onboarding.h"

#include "ReleaseNotes.h"
#include "SetupProgress.h"
#include "platform/Defaults.h"

#include <array>

namespace kovi::firstrun {

namespace {
// Ordered by position, since the raw values have a gap: index 1 is page 3. pageIndex() spells out
// the same order and has to change with it.
constexpr std::array<int, 2> kPages{Onboarding::welcome, Onboarding::extensionSetup};
} // namespace

Onboarding::Onboarding(Defaults& defaults, SetupProgress& progress, QString version, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_progress(progress), m_version(std::move(version))
{
    connect(&m_defaults, &Defaults::changed, this, [this](const QString& key) {
        if (key == SettingsKey::OnboardingPage)
            emit changed();
    });
    connect(&m_progress, &SetupProgress::changed, this, &Onboarding::changed);
}

int Onboarding::page() const
{
    const int stored = int(m_defaults.intValue(SettingsKey::OnboardingPage));
    return stored == extensionSetup ? extensionSetup : welcome;
}

int Onboarding::pageIndex() const { return page() == extensionSetup ? 1 : 0; }
int Onboarding::pageCount() const { return int(kPages.size()); }

QString Onboarding::primaryTitle() const
{
    if (page() == welcome)
        return QStringLiteral("Get started");
    return m_progress.extensionEnabled() && m_progress.extensionPaired() ? QStringLiteral("Done")
                                                                         : QStringLiteral("Continue");
}

QString Onboarding::skipTitle() const { return page() == welcome ? QStringLiteral("Skip") : QStringLiteral("Later"); }

QString Onboarding::pageIndicatorLabel() const
{
    return QStringLiteral("Page %1 of %2").arg(pageIndex() + 1).arg(pageCount());
}

void Onboarding::setPage(int page)
{
    // page() cannot tell a stored welcome from its fallback, so equality alone does not prove that
    // the value is in the settings.
    if (page == this->page() && m_defaults.contains(SettingsKey::OnboardingPage))
        return;
    m_defaults.setValue(SettingsKey::OnboardingPage, page);
}

void Onboarding::advance()
{
    const int index = pageIndex();
    if (index + 1 < pageCount())
        setPage(kPages[index + 1]);
    else
        finish();
}

void Onboarding::goBack()
{
    const int index = pageIndex();
    if (index > 0)
        setPage(kPages[index - 1]);
}

void Onboarding::finish()
{
    // Written first: with HasOnboarded set and no last-seen version, pendingReleaseNotes() would
    // offer the running version's own note.
    m_defaults.setValue(SettingsKey::WhatsNewLastSeenVersion, m_version);
    m_defaults.setValue(SettingsKey::HasOnboarded, true);
}

} // namespace kovi::firstrun
