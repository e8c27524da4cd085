#pragma once
// The builder window's log, which the alarm-index build writes into. The program's wiring
// installs the builder window's (a test a fake); until then the lines go nowhere.
#include "dcdatabase/logwindow.h"
#include "services/link.h"

class NoLogWindow : public LogWindow {
public:
    void addMessage(const QString&) override {}
    void updateProgress(float, bool) override {}
};

using frmDcBuilderLogLink = Link<LogWindow, NoLogWindow, struct frmDcBuilderLogTag>;
