#pragma once
// Wires the program: registers the main window and installs, in one place, every answer
// to a call that a part makes up into a part above it (the slots whose default does
// nothing), the error form, and the update run. main() calls it, and so does every test
// that runs the program's parts together.
#include <QString>

class frmMain;
class UpdateRun;

namespace wiring {
// Under the start switch "/noCan" in commandLine the CAN master is installed without a bus.
UpdateRun& install(frmMain& mainWindow, const QString& commandLine = QString());
// Every slot back to its default, the run gone and no main window registered.
void uninstall();

// The builder window's answers (its log, the database upgrade's plant-information copy):
// part of install(), and what a test or benchmark of the builder without a main window
// installs. uninstall() takes them back too.
void installBuilder();
void uninstallBuilder();
}  // namespace wiring
