// The checks a TIC passes before its file is looked at, and what becomes of
// one that fails them: the names it announces, its area (and an area a link
// creates), its sender (a hub area's link and Path, the password), the names
// a command is given. A refused TIC is said once and kept, or moved with its
// file to the quarantine ([Options] BadTICDirectory).
#ifndef MOSSRAKE_TIC_CHECKS_H
#define MOSSRAKE_TIC_CHECKS_H

#include <string>

#include "tic/ticwork.h"

namespace mr {

// Moves the TIC and its file to the quarantine, never over another file,
// with the reason; without one both stay where they are.
void Quarantine(Tic* t, const std::string& reason);
// A TIC refused: what is wrong said, then kept or quarantined.
void Refuse(Tic* t, const std::string& what, const std::string& reason);

// The file's names: one it has, a long one this system takes, no TIC.
// Sets t->long_name (File when it is no 8.3 name, else Lfile).
bool NamesTaken(Tic* t);
// Its area is one here, or one its sender may create (AutoCreate, which
// sets t->record and t->record_area).
bool AreaKnown(Tic* t);
// Once the area's settings are resolved: a name a command is given means
// nothing to a shell.
bool CommandNamesPlain(Tic* t);
// The sender: a hub area's link that may send, with its password, on a
// TIC that has not passed here before and is addressed here; elsewhere the
// password when CheckPassword is set.
bool SenderChecks(Tic* t);

}  // namespace mr

#endif
