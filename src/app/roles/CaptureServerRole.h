#pragma once
// Starting the loopback capture server once launch reaches it.

namespace kovi::app {

class CaptureServerRole {
public:
    virtual ~CaptureServerRole() = default;

    virtual void startCaptureServer() = 0;
};

} // namespace kovi::app
