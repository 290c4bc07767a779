// callctl/rfctl.h: radio channel control, the CP task's machine over the RF layer (start-up,
// receiver off, receiving, transmitting).
//
// Calls: the CP task.
#pragma once

// Once, in the CP task's start: the machine starts; on reaching Receiver off for the first time
// it sends 0x105C to the CP task (the start-up RF calibration's selection).
void rfctl_init(void);
