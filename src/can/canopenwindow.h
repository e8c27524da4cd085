#pragma once
// The CAN master's window, "CANopen Test", and the master's load: the View menu shows the
// window (loading the master), and the exit procedure unloads the master after the log-off
// has released the component. The unload releases the master, lets the component go, stops
// the heartbeat tick and the PC heartbeat, and hides the window. The bus itself is the
// master's (can/canmaster.h).
#include "services/link.h"
#include "services/windowlink.h"

class CanOpenWindow : public WindowLink {
public:
    // Shows the test view, loading the window first.
    virtual void g_show() = 0;
};

// The master's own window, the slot's default.
struct TheCanOpenWindow : CanOpenWindow {
    bool isLoaded() const override;
    void unload() override;
    void g_show() override;
};

using canOpenWindowLink = Link<CanOpenWindow, TheCanOpenWindow>;
