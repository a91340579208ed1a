// Linked into a test executable, its views draw Qt Quick's controls in Kovi's
// own style (its push button, check box, slider, tool tip and sheet), as the
// application does; the style is chosen before the first engine loads.
#include <QtGlobal>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Kovi_StylePlugin)

namespace {
// Every engine finds the style's module in the build (whose qmldir points
// at the plugin's resources), where the application's engine looks in them.
[[maybe_unused]] const bool chosen =
    qputenv("QT_QUICK_CONTROLS_STYLE", "Kovi.Style") && qputenv("QML_IMPORT_PATH", KOVI_STYLE_IMPORT_PATH);
} // namespace
