// system/wire_ui.cpp
#include "system/wiring.h"

#include "services/pers_ui.h"
#include "ui/engine/ui_route.h"

void sys_wire_ui(void) {
    // The UILOW task hands the board requests of the block 0x2400-0x27FF to the radio services'
    // 0x24xx stage, as the PERS task's pre-processing does.
    uilow_set_board_request_handler(rsvc_24xx_handle);
}
