// p25sig/debug/p25ovr_console.cpp
#include "p25sig/debug/p25ovr_console.h"

#include "p25sig/debug/p25ovr.h"

void p25ovr_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
    const CmdArg *a = &command->body.arg;
    const u32 n = cmdarg_is_tag(a, CMDARG_TAG_INT) != 0 ? cmdarg_int_count(a) : 0;
    if (n == 0) {
        p25ovr_report();
        reply->body.code = CMDARG_STATUS_DONE;
        return;
    }
    s32 v[7] = {};
    for (u32 i = 0; i < n && i < 7; ++i) {
        v[i] = cmdarg_int_get(a, i);
        if (i < 5 && v[i] != 0 && v[i] != 1) {
            return;  // every value of the first five is 0 or 1
        }
    }
    const auto done = [reply](u32 ok) {
        reply->body.code = ok != 0 ? CMDARG_STATUS_DONE : CMDARG_STATUS_FAILED;
    };
    const u8 downlink = v[2] == 0 ? 1 : 0;
    if (v[0] == 0) {
        if (n == 1) {
            p25ovr_end();
            reply->body.code = CMDARG_STATUS_DONE;
        }
        return;
    }
    if (n == 1) {
        done(p25ovr_reapply());
    } else if (v[1] == 0 && n == 3) {
        done(p25ovr_set(downlink, 1, 0, 0, 0, 0));
    } else if (v[1] == 1 && n == 5 && v[4] == 0) {
        done(p25ovr_set(downlink, 0, static_cast<u8>(v[3]), 0, 0, 0));
    } else if (v[1] == 1 && n == 7 && v[4] == 1 && v[5] >= 0 && v[5] <= 15 && v[6] >= 0 &&
               v[6] <= 4095) {
        done(p25ovr_set(downlink, 0, static_cast<u8>(v[3]), 1, static_cast<u8>(v[5]),
                        static_cast<u16>(v[6])));
    }
}
