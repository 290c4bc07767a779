// ui/engine/ui_head_lamp.cpp
#include "ui/engine/ui_head_lamp.h"

#include "board/platform_table.h"
#include "ui/engine/ui_emerg.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/uisvc.h"

u8 ui_head_lamp_refresh(void) {
    const bool selected = ui_head_count_get() != 0 && ui_hs_display_select(ui_current_head()) == 1;
    if (ui_emerg_active() != 0 || selected) {
        uisvc_head_lamp_on();
    } else {
        uisvc_head_lamp_off();
    }
    return board_local_platform();
}
