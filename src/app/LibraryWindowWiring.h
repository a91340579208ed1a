#pragma once
// The library window's services in the running application: the shared
// store, image store, settings and clock, with the doors of the application
// (imports, pending open requests, analysis progress) filled in.
#include "window/WindowServices.h"

#include <memory>

namespace kovi::app {

class BrimvaleApp;

std::unique_ptr<window::WindowServices> makeLibraryWindowServices(BrimvaleApp& app);

} // namespace kovi::app
