// TIC: every *.TIC of the inbound directory ([Options] IncomingDir of
// MOSSFERN.INI) processed in directory order, MOSSFERN.INI loaded throughout.
#ifndef MOSSRAKE_TIC_TICRUN_H
#define MOSSRAKE_TIC_TICRUN_H

namespace mr {

void TIC();
// MOSSRAKE TIC DRYRUN: says what TIC would do and changes nothing.
void TICDryRun();

}  // namespace mr

#endif
