#pragma once
// App-wide notifications: one signal per notification the subsystems post
// to each other. Emitted and received on the GUI thread. The application
// makes one and hands it to the subsystems that post or listen.
#include <QObject>
#include <QString>

namespace kovi {

class Events : public QObject {
    Q_OBJECT
signals:
    void openRequestChanged();            // "vexel.openRequestChanged"
    void desktopSearchOpenClip();             // "DesktopSearchOpenClip"
    void openWhatsNew();                  // "vexel.openWhatsNew"
    void networkPolicyChanged();          // "vexel.networkPolicyChanged"
    void syncFilesMaterialized();         // "vexel.syncFilesMaterialized"
    void setupProgressDidChange();        // "setupProgressDidChange"
};

} // namespace kovi
