#pragma once
// The check of the configuration database at start-up, before anything opens it for
// writing: the tables `miscellaneous`, `messages` and `loadFiles` (or views of those names)
// are there with the columns the program reads, each `loadFiles` section and `messages` id
// is a 32-bit whole number (an id one the look-up by that number finds: no text '01'), each
// `okButton` empty or a whole number, and no `miscellaneous` value is binary. A fault is named with the file, the table and the column or value, and
// the file is left as it is.
#include <QString>

namespace configCheck {

// The fault that keeps the database from being used; empty when none. A missing file and
// one the database layer cannot open are left to the opening of the record sets, which
// names them.
QString problem(const QString& configDbPath);

// Shows the fault in an error box; true when there is none.
bool g_checkConfigDatabase(const QString& configDbPath);

}  // namespace configCheck
