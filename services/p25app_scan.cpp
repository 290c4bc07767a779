// services/p25app_scan.cpp
#include "services/p25app_scan.h"

#include "callctl/scan_list.h"
#include "services/p25app_data.h"
#include "storage/config_get.h"

// The P25 application runs no scan of its own: on a trunked scan list the scan engine keeps
// scanning and the talkgroups of its members are judged by the trunked scan-list group table. The
// user functions' scan commands and entry moves that the scan glue routes here while such a list
// runs therefore change nothing.
void p25app_scan_cmd_a(void) {}
void p25app_scan_cmd_b(void) {}
void p25app_scan_cmd_c(void) {}
void p25app_scan_to_entry(u16) {}

int p25app_scan_channel_trunked(void) {
    if (!p25app_data_active()) {
        return 0;
    }
    const u16 current = scan_get_current_channel();
    return current != 0xFFFF && cfg_entry_is_type_3(current) ? 1 : 0;
}
