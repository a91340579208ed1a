/*
 * Answers the first-run getters from the one FirstRunScene on every call; the includes supply the
 * complete types that the conversions to QObject* need.
 */
#include "AppScene.h"

#include "FirstRunScene.h"
#include "firstrun/DirectUpdater.h"
#include "firstrun/ExtensionSetup.h"
#include "firstrun/Onboarding.h"
#include "firstrun/SetupProgress.h"
#include "firstrun/TipCenter.h"
#include "firstrun/WhatsNewSheet.h"

namespace kovi::app {

// Copies a reference and plain pointers, so the scene owns none of them and the FirstRunScene must
// outlive it.
AppScene::AppScene(Parts parts, QObject* parent) : QObject(parent), m_parts(parts) {}

QObject* AppScene::firstRun() const { return &m_parts.firstRun; }
QObject* AppScene::setupProgress() const { return &m_parts.firstRun.progress(); }
QObject* AppScene::onboarding() const { return &m_parts.firstRun.onboarding(); }
QObject* AppScene::extensionSetup() const { return &m_parts.firstRun.extensionSetup(); }
QObject* AppScene::whatsNew() const { return &m_parts.firstRun.whatsNew(); }
QObject* AppScene::tipCenter() const { return &m_parts.firstRun.tips(); }
QObject* AppScene::updater() const { return &m_parts.firstRun.updater(); }

} // namespace kovi::app
