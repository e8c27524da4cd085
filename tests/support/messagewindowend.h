#pragma once
// A test process runs one program after another; a real one ends with its process. The
// message window's error flag outlives an unload (only a box clears it), and a flag left by
// one program's failed "Set operational" would fail the next program's bus set-up.
#include "services/frmmessage2.h"

namespace testsupport {

inline void endMessageWindow() {
    frmMessage2* box = frmMessage2::existing();
    if (!box) return;
    box->informationMsgBox(QString(), QString(), false, 0, false, false);
    box->unload();
}

}  // namespace testsupport
