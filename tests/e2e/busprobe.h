#pragma once
// What answers on the test's bus, asked by a converter of the test's own while the program
// under test keeps its own: the modules whose program answers a read of its device name.
#include "lib/profileoptions.h"

#include <QList>

namespace e2e {

// The modules 0 to modules - 1 whose application (or, when inBootloader, bootloader) node
// answers.
QList<int> modulesAnswering(sim::Profile profile, int modules, bool inBootloader);

}  // namespace e2e
