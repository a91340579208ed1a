// The window's QML module is a static plugin: import it once for the tests.
#include <QtQml/qqmlextensionplugin.h>
Q_IMPORT_QML_PLUGIN(Kovi_WindowPlugin)
