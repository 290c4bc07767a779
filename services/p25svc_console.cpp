// services/p25svc_console.cpp
#include "services/p25svc_console.h"

#include <cstdio>
#include <cstring>

#include "callctl/cp_chanstate.h"
#include "callctl/cp_tx.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "keys/keystore.h"
#include "p25sig/pdata/pdch.h"
#include "p25sig/requests/treq_build.h"
#include "runtime/bootargs.h"
#include "services/ids_secure.h"

namespace {

u32 count_of(const CmdArg *a) { return cmdarg_is_tag(a, CMDARG_TAG_INT) != 0 ? cmdarg_int_count(a) : 0; }

void put24(u8 *p, u32 v) {
    p[0] = static_cast<u8>(v >> 16);
    p[1] = static_cast<u8>(v >> 8);
    p[2] = static_cast<u8>(v);
}

// The PERS task's start-up has run the P25 services' start before the console takes commands;
// the packet-data interface's start is run here only when it has not run.
void ensure_started(void) {
    if (!pdch_api_started()) {
        pdch_api_init();
    }
}

void send_octets(const u8 *octets, u32 count) {
    u16 words[12] = {};
    for (u32 i = 0; i < count && i < 12; ++i) {
        words[i] = octets[i];  // one octet in each word's low byte
    }
    (void)mfr_send_text_payload(words, count);
}

}  // namespace

bool p25svc_mfr_payload(u32 sub, u32 value, u32 own_unit, u8 *out) {
    const u32 v = value & 0xFFFFu;
    std::memset(out, 0, P25SVC_MFR_OCTETS);
    switch (sub) {
    case 0: put24(out + 4, v); break;
    case 1:
        out[5] = static_cast<u8>(v >> 8);
        out[6] = static_cast<u8>(v);
        break;
    case 2:
        out[3] = 0x00;
        out[4] = 0x01;
        put24(out + 4, v);
        break;
    case 3:
    case 4:
    case 5:
        out[3] = sub == 3 ? 0x01 : sub == 4 ? 0x7F : 0x7E;
        put24(out + 4, own_unit);
        put24(out + 7, v);
        break;
    case 6:
        put24(out + 4, own_unit);
        put24(out + 7, v);
        break;
    default: return false;
    }
    return true;
}

void p25svc_mfr_test_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    const CmdArg *a = &command->body.arg;
    reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
    if (count_of(a) != 2) {
        return;
    }
    const s32 sub = cmdarg_int_get(a, 0);
    const u32 value = static_cast<u32>(cmdarg_int_get(a, 1));
    if (sub < 0 || sub > 6) {
        return;
    }
    if (sub == 4 || sub == 5) {
        if (sys_boot_mode_char() != '%') {
            evlog_record(P25SVC_EVLOG_INHIBIT_REFUSED, SYS_HERE(), static_cast<u32>(sub), value);
            reply->body.code = CMDARG_STATUS_FAILED;
            return;
        }
        evlog_record(P25SVC_EVLOG_INHIBIT_TEST, SYS_HERE(), static_cast<u32>(sub), value);
    }
    u8 octets[P25SVC_MFR_OCTETS];
    (void)p25svc_mfr_payload(static_cast<u32>(sub), value, cp_chanstate_snapshot()->own_unit_id & 0xFFFFFFu,
                             octets);
    send_octets(octets, P25SVC_MFR_OCTETS);
    reply->body.code = CMDARG_STATUS_DONE;
}

void p25svc_pd_test_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    const CmdArg *a = &command->body.arg;
    if (cmdarg_is_tag(a, CMDARG_TAG_EMPTY) != 0) {
        reply->body.code = CMDARG_STATUS_DONE;
        return;
    }
    if (cmdarg_is_tag(a, CMDARG_TAG_INT) == 0) {
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    reply->body.code = CMDARG_STATUS_DONE;
    const u32 n = cmdarg_int_count(a);
    if (n != 10 && n != 12) {
        return;
    }
    ensure_started();
    u8 octets[12];
    for (u32 i = 0; i < n; ++i) {
        octets[i] = static_cast<u8>(cmdarg_int_get(a, i) & 0xFF);
    }
    send_octets(octets, n);
}

void p25svc_key_list_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    const CmdArg *a = &command->body.arg;
    reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
    if (cmdarg_is_tag(a, CMDARG_TAG_EMPTY) != 0) {
        ensure_started();
        const u16 selected = ids_get_selected_group_index();
        // The lines go out in pieces of at most 340 characters, joined by line ends, so the
        // 132 lines take a handful of replies, not 132 of the console's message buffers.
        char piece[341];
        size_t used = 0;
        for (u32 slot = 0; slot < KEYSTORE_TABLE_RECORDS; ++slot) {
            const KeyRecord *r = nullptr;
            char line[40];
            if (keystore_get_entry(slot, &r) && r != nullptr && r->sln != 0) {
                // Key ids and locations only: the key itself is never shown.
                std::snprintf(line, sizeof line, "%02d %02x %02x %05d %04x%s", static_cast<int>(slot),
                              static_cast<unsigned>(r->keyset), static_cast<unsigned>(r->algid),
                              static_cast<int>(r->sln), static_cast<unsigned>(r->key_id),
                              r->sln == selected ? "*" : "");
            } else {
                std::snprintf(line, sizeof line, "%02d EMPTY", static_cast<int>(slot));
            }
            const size_t n = std::strlen(line);
            if (used != 0 && used + 1 + n > sizeof piece - 1) {
                cmdarg_reply_text(P25SVC_KEY_LIST_ID, piece);
                used = 0;
            }
            used += static_cast<size_t>(std::snprintf(piece + used, sizeof piece - used, "%s%s",
                                                      used != 0 ? "\r" : "", line));
        }
        if (used != 0) {
            cmdarg_reply_text(P25SVC_KEY_LIST_ID, piece);
        }
        reply->body.code = CMDARG_STATUS_DONE;
        return;
    }
    if (count_of(a) != 1) {
        return;
    }
    const s32 k = cmdarg_int_get(a, 0);
    const KeyRecord *r = nullptr;
    if (k == 0) {
        ids_set_selected_index(0);
        reply->body.code = CMDARG_STATUS_DONE;
    } else if (k > 0 && k <= 0xFFFF &&
               keystore_find_key(&r, static_cast<u16>(k), 0, KEY_KIND_TRAFFIC, KEYSET_STATE_ANY)) {
        ids_set_selected_index(static_cast<u16>(k));
        reply->body.code = CMDARG_STATUS_DONE;
    } else {
        ids_set_selected_index(0);
    }
}

void p25svc_option_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    const CmdArg *a = &command->body.arg;
    reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
    if (count_of(a) != 1) {
        return;
    }
    const s32 v = cmdarg_int_get(a, 0);
    if (v != 0 && v != 1) {
        return;
    }
    cp_post_option_byte(static_cast<u8>(v));
    reply->body.code = CMDARG_STATUS_DONE;
}
