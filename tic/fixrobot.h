// The FileFix robot: netmail to FileFix (or a name of [Options]
// FileFixNames=, any case) at one of our AKAs, not yet read, in the JAM
// netmail areas of MESSAGES.RA (or [Options] NetmailArea= alone), answered
// by netmail. The sender (OADDRESS) must be a [Links] link and the subject
// its password (the [Links] word "fixpw=WORD", else its TIC password; any
// case): then its lines run as FileFix commands (tic/filefix.h) and the
// answer goes back, the request quoted. A link with a wrong password gets a
// security violation and nothing changes; an unknown system gets no answer
// (no backscatter); both are said, the password never.
//
// Each request is one transaction, noted whole in MOSSFIX.JNL before
// anything is written: the settings' changes, the answer (its parts with
// their MSGIDs), the request's READ mark (or its deletion with
// [Options] FileFixDeleteRequests=1). The same steps then finish it, and
// finish a killed run's next time: each is made unless it is there (the
// changes set again, a part posted unless the base holds its MSGID), so a
// request is answered once, never twice.
#ifndef MOSSRAKE_TIC_FIXROBOT_H
#define MOSSRAKE_TIC_FIXROBOT_H

#include <string>

namespace mr {

constexpr char kFixJournal[] = "MOSSFIX.JNL";

// FILEFIX alone: every pending request answered; with dry_run what they
// would do, nothing written. 0; 4 when a request could not be answered.
int FileFixRequests(bool dry_run);

// A request a killed run left in MOSSFIX.JNL, finished. False (*what says
// why) when a step failed: the note stays for the next run.
bool FinishFileFix(std::string* what);

}  // namespace mr

#endif
