// features/feat_ui_notify.cpp
#include "features/feat_ui_notify.h"

// The radio features keep no list or selection work of their own: the start of the radio services
// and the list and selection messages (0x1C7E operations 0, 2 and 3, 0x2C00, 0x2C16) need no
// feature step.
void feat_on_pers_started(void) {}
void feat_1c7e_op0(TaskMessage *, u16) {}
void feat_1c7e_op2(TaskMessage *, u16) {}
void feat_1c7e_op3(u8, u8) {}
void feat_2c00_note(u16) {}
void feat_2c16_note(u16) {}
