#pragma once
// The one ending of every command that stops modules for its work (downloads, upload from
// the spare, module state): what it stopped runs its application again, module 0 first on
// the M-Bus and the cylinders through it only once it runs, and each is checked to answer
// in its application. A module left with a section written in part stays in its bootloader,
// and every module left there is named.
#include "can/modmodechange.h"

#include <array>
#include <functional>

namespace modRestart {

// What a command did to the modules, kept from its start to its ending.
struct Record {
    moduleProtocol::Selection stopped{};      // ran their application when the command put them into the bootloader
    moduleProtocol::Selection written{};      // received a section completely
    moduleProtocol::Selection halfWritten{};  // a section was begun and not finished: its program may not start
    moduleProtocol::Selection removed{};      // the bootloader download took their application away
    moduleProtocol::Selection lost{};         // the bus went before their section was proven: written again or left

    void clear() { *this = Record{}; }
    void sectionBegun(int module) { halfWritten[module] = true; }
    void sectionEnded(int module) {
        halfWritten[module] = false;
        lost[module] = false;
        written[module] = true;
    }
};

// Where a module ends after a command: decided once, from the record and from its state read
// once at the ending (on the M-Bus a cylinder's state is what module 0 reports of it).
enum class End {
    notConcerned,      // the command neither stopped nor wrote it
    running,           // runs its application
    leftInPart,        // in no application, with a section written in part: it may not start
    leftInBootloader,  // in no application otherwise
};
End g_end(const Record& record, int module, moduleProtocol::ModuleState stateNow);

// The end of every module, and what the log lines and the report take from it.
struct Ends {
    std::array<End, moduleProtocol::moduleCount> of{};
    bool left(int module) const { return of[module] == End::leftInPart || of[module] == End::leftInBootloader; }
    moduleProtocol::Selection running() const;
    moduleProtocol::Selection left() const;
};

// Writes a module's lost section again over the converter that is back; true once its flash
// is proven (and the record says so).
using WriteAgain = std::function<bool(int module)>;
// Starts again what the record stopped or filled, and what writeAgain proves of the lost;
// every module's end afterwards, named in the log (a module left with a section written in
// part also by a failure line).
Ends g_restart(const Record& record, const WriteAgain& writeAgain = {});
// The engineer declined the restart: the ends as the modules stand, named in the log, and
// of QTM and BZM those loaded, whose flash is not proven before their program runs.
Ends g_nameLeft(const Record& record);
// "PXM 0, PXM 2": the modules of the selection, for a log line.
QString g_names(const moduleProtocol::Selection& modules);

}  // namespace modRestart
