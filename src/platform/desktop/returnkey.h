#pragma once
// Return presses the focused push button in every window of the program, as on the
// engineer's desktop; Qt leaves that to dialogs, and most windows here are no dialogs.

namespace returnKey {

// Installs the application-wide filter once; needs the QApplication.
void install();

}  // namespace returnKey
