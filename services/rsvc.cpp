// services/rsvc.cpp
#include "services/rsvc.h"

// MINIMAL BODY until the UI service modes are built: nothing is initialised.
void rsvc_init(void) {}
// MINIMAL BODY until the pre-processing is built: no stage runs.
void rsvc_preprocess(TaskMessage *) {}
// MINIMAL BODY until the UI service modes are built: the mode stays 0.
void rsvc_set_ui_mode(u32) {}
u32 rsvc_ui_mode(void) { return 0; }
void rsvc_mode0_handle(TaskMessage *) {}
void rsvc_mode12_handle(TaskMessage *) {}
void rsvc_ui_common_handle(TaskMessage *) {}
void rsvc_send_id_notice(u32, u32, u32, u16, u8, const char *, u8, u8) {}
void rsvc_reset_for_tests(void) {}
