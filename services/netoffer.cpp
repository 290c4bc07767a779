// services/netoffer.cpp
#include "services/netoffer.h"

#include <cstdlib>
#include <cstring>

#include "board/platform_table.h"
#include "features/feat_alarm.h"
#include "features/feat_emerg.h"
#include "features/signalling/sig_notice.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "services/dseq.h"
#include "services/lreq.h"
#include "services/sreq.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"

namespace {

constexpr u8 NO_SCHEME = 100;
constexpr u32 NO_OPTION = 14;
constexpr u8 OWN_SUB = 2;

u8 g_status[64];

bool db_ready(void) { return db_initialised() && db_is_open(1); }

u32 field(u32 id, u16 instance, u8 width) {
    if (!db_ready() || !db_has_instance(nullptr, id, instance)) {
        return 0;
    }
    return db_read_field(nullptr, id, instance, 0, width, false, false);
}

// The scheme code the code characters give, or NO_SCHEME.
u8 decode_scheme(u8 form, u8 b0, u8 b1) {
    if (form == 1 && b0 <= 15) {
        return b0;
    }
    if (form == 2 && b0 <= 9 && b1 <= 9) {
        return static_cast<u8>(10 * b0 + b1);
    }
    return NO_SCHEME;
}

u32 decimal(const char *text, u8 length) {
    u32 v = 0;
    for (u8 i = 0; i < length && i < 13; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            break;
        }
        v = v * 10 + static_cast<u32>(text[i] - '0');
    }
    return v;
}

void classify(NetOffer &o, u32 option_class, u32 call_class, u32 disposition) {
    u32 type = 0;
    u32 sub = 0;
    const u32 opt = o.call_option;
    const bool ranged = opt >= 15 && opt <= 27;
    if (disposition == 1 || disposition == 2) {
        if (call_class == 1) {
            type = feat_emerg_is_active() != 0 ? 3 : 2;
            sub = 1;
        } else if (option_class == 2) {
            if (ranged) {
                type = 4;
            } else {
                type = 1;
                sub = opt == 11 ? 5 : 1;
            }
        } else if (option_class == 3) {
            type = ranged ? 4 : 1;
            sub = ranged ? 0 : 2;
        } else if (option_class == 1) {
            if (o.scheme_code == NO_SCHEME || opt == 13) {
                const u32 id = o.service_option == 1 ? 0x11511 : 0x11512;
                const bool set = (o.service_option == 1 || o.service_option == 2) && field(id, o.network, 8) != 0;
                type = set || o.origin_kind == 4 ? 1 : 6;
            } else if (opt == 0) {
                type = 1, sub = 3;
            } else if (opt == 1) {
                type = 5;
            } else if ((opt >= 2 && opt <= 10) || ranged) {
                type = 4;
            } else if (opt == 11) {
                type = 1, sub = 4;
            } else if (opt == 12) {
                type = 1;
            }
        }
    } else {
        switch (disposition) {
        case 0:
            if ((option_class == 2 || option_class == 3) && call_class == 2) {
                sub = 5;
            } else if (option_class == 4 || option_class == 5) {
                type = 2, sub = 2;
            }
            break;
        case 3: type = feat_emerg_is_active() != 0 ? 3 : 2; break;
        case 4: type = 6, sub = 6; break;
        case 5: case 8: type = 6, sub = 4; break;
        case 6: type = 6, sub = 2; break;
        case 7: type = 6, sub = 3; break;
        default: break;
        }
    }
    o.call_type = type;
    o.subtype = sub;
}

}  // namespace

void netoffer_on_notice(const TaskMessage *message) {
    if (message->length < sizeof(SignallingNotice)) {
        evlog_record_input(NETOFFER_EVLOG_SHORT, SYS_HERE(), message->length, 0);
        return;
    }
    SignallingNotice n{};
    std::memcpy(&n, message, sizeof n);
    std::memcpy(g_status, reinterpret_cast<const u8 *>(message) + 8, sizeof g_status);
    const u32 origin = n.source;
    const u32 option_class = n.status;
    const u32 call_class = n.qualifier;
    const u32 disposition = n.category;

    NetOffer o{};
    o.offer_high = static_cast<u16>(n.channel >> 16);
    o.channel = static_cast<u16>(n.channel);
    o.network = n.table_network;
    o.entry_key = db_ready() ? static_cast<u8>(cfg_entry_key(o.channel)) : 0;
    o.origin_kind = origin;
    o.option_word = option_class == 1 ? 1 : (option_class == 2 || option_class == 3) ? 2 : 0;
    o.service_option = disposition == 1 || disposition == 2 ? disposition : 0;
    o.scheme_code = NO_SCHEME;
    o.call_option = NO_OPTION;
    o.code_form = n.status_symbol_count;
    o.code[0] = n.status_symbols[0];
    o.code[1] = n.status_symbols[1];
    o.calling_len = n.first_count > 13 ? 13 : n.first_count;
    std::memcpy(o.calling, n.first, 13);
    o.caller_id = n.word60;
    if (origin == 4) {
        sreq_select_offer_network(o.network);
        if (db_ready()) {
            o.setting81 = cfg_network_setting_81(o.network);
        }
    }
    o.called_len = n.second_count > 13 ? 13 : n.second_count;
    std::memcpy(o.called, n.second, 13);
    o.value_b = n.word64;

    if (origin == 0) {
        const u8 code = decode_scheme(o.code_form, o.code[0], o.code[1]);
        if (code != NO_SCHEME) {
            o.scheme_code = code;
            if (db_ready()) {
                CfgSchemeEntry e{};
                cfg_lookup_scheme_entry(static_cast<u16>(field(0x11523, o.network, 16)), code, &e);
                o.call_option = e.value;
            }
        }
    }
    const u32 value_a = (origin >= 1 && origin <= 3) ? (o.calling_len != 0 ? decimal(o.calling, o.calling_len) : 0)
                                                     : n.word60;

    const bool sender = feat_appc_get_state() != 0;
    if (sender) {
        const bool answer = ((disposition == 1 || disposition == 2) && option_class == 1 && call_class == 0 &&
                             (o.scheme_code == NO_SCHEME || o.call_option == 13)) ||
                            (disposition == 5 && call_class == 3);
        if (answer) {
            if (origin != 3) {
                feat_appc_poll();
            } else if (db_ready()) {
                const u16 system = static_cast<u16>(field(0x11523, o.network, 16));
                if (field(0x19203, system, 16) == (value_a & 0xFFFF)) {
                    feat_appc_poll();
                }
            }
            return;
        }
    } else if (dseq_service_waiting_retry() != 0 && (call_class == 3 || disposition == 0)) {
        if (origin == 3) {
            return;
        }
        u8 status[16] = {};
        status[0] = o.scheme_code != NO_SCHEME && o.call_option == 12 ? 1 : 0;
        std::memcpy(status + 4, &n.channel, 4);
        const u16 scheme = o.scheme_code;
        std::memcpy(status + 8, &scheme, 2);
        status[10] = o.code_form;
        status[11] = o.code[0];
        status[12] = o.code[1];
        dseq_service_status(status);
        return;
    }

    classify(o, option_class, call_class, disposition);
    o.caller_id = value_a;
    if (origin == 4 && call_class == 2) {
        o.subtype = option_class == 1 ? 4 : 5;
    }
    if (origin != 3) {
        sproc_offer(board_local_platform(), OWN_SUB, &o);
    }
    if (((disposition == 0 || disposition == 6) && call_class != 3) ||
        (disposition == 5 && origin == 3 && call_class != 3)) {
        svc_call_notice_build(&o);
    } else if ((disposition == 7 || disposition == 8) && call_class != 3 && origin == 3) {
        svc_inhibit_command(&o);
    }
}

void netoffer_reset(void) { std::memset(g_status, 0, sizeof g_status); }
const u8 *netoffer_last_status(void) { return g_status; }
