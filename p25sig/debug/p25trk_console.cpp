// p25sig/debug/p25trk_console.cpp
#include "p25sig/debug/p25trk_console.h"

#include <cstdio>

#include "console/console.h"
#include "p25sig/debug/p25log_tsbk.h"
#include "p25sig/debug/p25p2_console.h"
#include "p25sig/trunking/site_table.h"
#include "p25sig/trunking/trunk_home.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

void text(u32 tag, const char *line) { cmdarg_reply_text(tag, line); }

void set_home(u32 wacn, u16 system_id) {
    HomeSystem h{};
    h.wacn = wacn;
    h.system_id = system_id;
    home_set(h);
}

void listing(ConsoleCommandMessage *reply) {
    const HomeSystem h = trunk_get_home_system();
    char line[64];
    std::snprintf(line, sizeof line, "WACN(0x%0x) SYS(0x%0x)", static_cast<unsigned>(h.wacn),
                  static_cast<unsigned>(h.system_id));
    text(P25TRK_SITES_ID, line);
    if (static_cast<u16>(trunk_site_count()) == 0) {
        text(P25TRK_SITES_ID, "No Trunked Channels available");
        return;
    }
    text(P25TRK_SITES_ID,
         "Num  SysId WacnId  Site RFSS RxCh(Id  Num) TxCh(Id  Num) NoOfUses Valid CCHType");
    reply->last_part = 0;  // the rows follow; the last reply ends the answer
    p25p2_site_listing_start();
}

void tsbk(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply, bool inbound) {
    reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
    const CmdArg *a = &command->body.arg;
    const u32 n = cmdarg_is_tag(a, CMDARG_TAG_INT) != 0 ? cmdarg_int_count(a) : 0;
    if (n == 0) {
        inbound ? p25log_show_isp() : p25log_show_osp();
    } else if (n == 1) {
        const s32 v = cmdarg_int_get(a, 0);
        if (v != 0 && v != 1) {
            return;
        }
        if (inbound) {
            p25log_isp_all(v != 0 ? 1 : 0);
        } else {
            p25log_osp_all(v != 0 ? 1 : 0);
        }
    } else if (n == 2) {
        const s32 op = cmdarg_int_get(a, 0);
        const s32 on = cmdarg_int_get(a, 1);
        if (op < 0 || op >= static_cast<s32>(P25LOG_TSBK_OPCODES) || on < 0 || on > 1) {
            return;
        }
        const u32 value = on != 0 ? 1 : 0;
        inbound ? p25log_set_isp(static_cast<u32>(op), value)
                : p25log_set_osp(static_cast<u32>(op), value);
    } else {
        return;
    }
    reply->body.code = CMDARG_STATUS_DONE;
}

}  // namespace

void instr_site_row_print(void *) { p25p2_site_row_print(); }

void p25trk_sites_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    reply->body.code = CMDARG_STATUS_DONE;
    const CmdArg *a = &command->body.arg;
    const u32 n = cmdarg_is_tag(a, CMDARG_TAG_INT) != 0 ? cmdarg_int_count(a) : 0;
    if (n == 0) {
        listing(reply);
    } else if (n == 1) {
        switch (static_cast<s16>(cmdarg_int_get(a, 0))) {
        case 0:
            site_table_reset();
            text(P25TRK_SITES_ID, "All Erased");
            break;
        case 1:
            // The table's defaults are the empty table: loading them erases it too.
            site_table_reset();
            text(P25TRK_SITES_ID, "All Default");
            break;
        case 2:
            set_home(0, 0);
            text(P25TRK_SITES_ID, "Config Erased");
            break;
        default:
            break;
        }
    } else if (n == 2) {
        set_home(static_cast<u32>(cmdarg_int_get(a, 0)),
                 static_cast<u16>(cmdarg_int_get(a, 1)));
        text(P25TRK_SITES_ID, "Config Set");
    } else {
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
    }
}

void p25trk_osp_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    tsbk(command, reply, false);
}
void p25trk_isp_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    tsbk(command, reply, true);
}

void p25trk_filter_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
    const CmdArg *a = &command->body.arg;
    const u32 n = cmdarg_is_tag(a, CMDARG_TAG_INT) != 0 ? cmdarg_int_count(a) : 0;
    if (n == 0) {
        p25log_show_filter();
    } else if (n == 1) {
        const s32 v = cmdarg_int_get(a, 0);
        if (v != 0 && v != 1) {
            return;
        }
        v != 0 ? p25log_filter_all_on() : p25log_filter_all_off();
    } else if (n == 2) {
        const s32 klass = cmdarg_int_get(a, 0);
        const s32 on = cmdarg_int_get(a, 1);
        if (klass < 0 || klass > 255 || on < 0 || on > 1 ||
            p25log_set_class(static_cast<u8>(klass), static_cast<u32>(on)) == 0) {
            return;
        }
    } else {
        return;
    }
    reply->body.code = CMDARG_STATUS_DONE;
}
