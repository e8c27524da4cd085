#pragma once
// The CAN master's window, "CANopen Test": the View menu shows it, and the exit procedure
// unloads it after the log-off has released the component. While it is loaded it holds
// the component and runs the heartbeat tick and the PC heartbeat; its unload releases the
// master and stops both. The bus itself is the master's (can/canmaster.h).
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
