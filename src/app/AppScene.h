#pragma once
// What the library window's QML works with besides `app` and the window's
// services: the first run and its parts, the AI model sheets' model and
// offer, the Add Link sheet and the clip detail's services. Handed to
// Main.qml as its `scene` and passed down from there; the parts an
// application without them lacks are null.
#include <QObject>
#include <QtQml/qqmlregistration.h>

Q_MOC_INCLUDE("web/AddLinkModel.h")

namespace kovi::web {
class AddLinkModel;
}

namespace kovi::app {

class FirstRunScene;

class AppScene : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")
    Q_PROPERTY(QObject* firstRun READ firstRun CONSTANT)
    Q_PROPERTY(QObject* setupProgress READ setupProgress CONSTANT)
    Q_PROPERTY(QObject* onboarding READ onboarding CONSTANT)
    Q_PROPERTY(QObject* extensionSetup READ extensionSetup CONSTANT)
    Q_PROPERTY(QObject* whatsNew READ whatsNew CONSTANT)
    Q_PROPERTY(QObject* tipCenter READ tipCenter CONSTANT)
    Q_PROPERTY(QObject* updater READ updater CONSTANT)
    Q_PROPERTY(QObject* taggerModel READ taggerModel CONSTANT)
    Q_PROPERTY(kovi::web::AddLinkModel* addLinkSheet READ addLinkSheet CONSTANT)
    Q_PROPERTY(QObject* visualModelOffer READ visualModelOffer CONSTANT)
    Q_PROPERTY(QObject* detailServices READ detailServices CONSTANT)
public:
    struct Parts {
        FirstRunScene& firstRun;
        QObject* taggerModel = nullptr;
        web::AddLinkModel* addLinkSheet = nullptr;
        QObject* visualModelOffer = nullptr;
        QObject* detailServices = nullptr;
    };
    explicit AppScene(Parts parts, QObject* parent = nullptr);

    QObject* firstRun() const;
    QObject* setupProgress() const;
    QObject* onboarding() const;
    QObject* extensionSetup() const;
    QObject* whatsNew() const;
    QObject* tipCenter() const;
    QObject* updater() const;
    QObject* taggerModel() const { return m_parts.taggerModel; }
    web::AddLinkModel* addLinkSheet() const { return m_parts.addLinkSheet; }
    QObject* visualModelOffer() const { return m_parts.visualModelOffer; }
    QObject* detailServices() const { return m_parts.detailServices; }

private:
    Parts m_parts;
};

} // namespace kovi::app
