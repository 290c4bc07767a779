// services/pers_ui.cpp
#include "services/pers_ui.h"

// MINIMAL BODY until the UI crossing is built: nothing is forwarded or answered.
void uimsg_forward_to_mmi(TaskMessage *) {}
void rsvc_2cxx_handle(TaskMessage *) {}
void rsvc_24xx_handle(TaskMessage *) {}
void rsvc_board_request_handle(TaskMessage *) {}
