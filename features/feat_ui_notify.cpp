// features/feat_ui_notify.cpp
#include "features/feat_ui_notify.h"

// MINIMAL BODY until the radio features are built: the notes and handlers below do nothing.
void feat_on_pers_started(void) {}
void feat_1c7e_op0(TaskMessage *, u16) {}
void feat_1c7e_op2(TaskMessage *, u16) {}
void feat_1c7e_op3(u8, u8) {}
void feat_2c00_note(u16) {}
void feat_2c16_note(u16) {}
