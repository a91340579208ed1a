#pragma once
// Onboarding of a new user: the welcome page, then the browser-extension
// set-up page. The page is kept in "onboardingPageV1" (its raw value: 0 or
// 3) so that quitting in the middle resumes there; finishing or skipping
// records the running version as seen by What's New, then sets
// "hasOnboardedV1".
#include <QObject>
#include <QString>

namespace kovi {
class Defaults;
}

namespace kovi::firstrun {

class SetupProgress;

class Onboarding : public QObject {
    Q_OBJECT
    Q_PROPERTY(int page READ page NOTIFY changed)
    Q_PROPERTY(int pageIndex READ pageIndex NOTIFY changed)
    Q_PROPERTY(int pageCount READ pageCount CONSTANT)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY changed)
    Q_PROPERTY(QString primaryTitle READ primaryTitle NOTIFY changed)
    Q_PROPERTY(QString skipTitle READ skipTitle NOTIFY changed)
    Q_PROPERTY(QString pageIndicatorLabel READ pageIndicatorLabel NOTIFY changed)
public:
    enum Page { welcome = 0, extensionSetup = 3 };
    Q_ENUM(Page)

    Onboarding(Defaults& defaults, SetupProgress& progress, QString version, QObject* parent = nullptr);

    // The stored page; any other stored value reads as the welcome page.
    int page() const;
    int pageIndex() const;
    int pageCount() const;
    bool canGoBack() const { return pageIndex() > 0; }
    QString primaryTitle() const;
    QString skipTitle() const;
    QString pageIndicatorLabel() const;

    // The next page, or the end of onboarding on the last one.
    Q_INVOKABLE void advance();
    Q_INVOKABLE void goBack();
    // Skip, Later, and past the last page.
    Q_INVOKABLE void finish();

signals:
    void changed();

private:
    void setPage(int page);

    Defaults& m_defaults;
    SetupProgress& m_progress;
    QString m_version;
};

} // namespace kovi::firstrun
