// net/pers_p25.cpp
#include "net/pers_p25.h"

#include <cstring>

#include "board/platform_table.h"
#include "features/feat_time.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "instrumentation/instr_bridge.h"
#include "net/datareg.h"
#include "net/dport.h"
#include "net/pdnet_bearer.h"
#include "net/pdnet_sap.h"
#include "net/sndcp_provider.h"
#include "runtime/task.h"
#include "ui/engine/uimsg_head.h"

namespace {

constexpr u32 PERS_P25_TEXT_MAX = 33;
constexpr u32 PERS_P25_UI_TEXT_BYTES = 48;
constexpr u32 PERS_P25_KEY_NOTICE_BYTES = 52;
constexpr MessageId PERS_P25_UI_TEXT = 0x1CF5;
constexpr MessageId PERS_P25_KEY_NOTICE = 0x1CBD;

PersP25Links g_links{};
bool g_capability_reported = false;
bool g_entered = false;

// An 8-byte message built in place.
void cp_bare(MessageId id) {
    alignas(8) u8 m[8] = {};
    TaskMessage *head = reinterpret_cast<TaskMessage *>(m);
    head->length = sizeof m;
    head->id = id;
    head->kind = MSG_KIND_INLINE;
    msg_send_copy(TASK_CP, head);
}

// A 12-byte heap message carrying one u32.
void cp_value(MessageId id, u32 value) {
    TaskMessage *m = static_cast<TaskMessage *>(mem_calloc(1, 12));
    m->length = 12;
    m->kind = MSG_KIND_BUILT;
    std::memcpy(reinterpret_cast<u8 *>(m) + 8, &value, 4);
    msg_send(TASK_CP, id, m);
}

// Length of a UTF-8 text cut to at most max bytes without splitting a character.
u32 utf8_cut(const u8 *text, u32 available, u32 max) {
    u32 n = 0;
    while (n < available && n < max && text[n] != 0) {
        ++n;
    }
    if (n < available && n == max && text[n] != 0) {
        // Cut inside a character: step back over its continuation bytes and its lead byte.
        while (n > 0 && (text[n] & 0xC0) == 0x80) {
            --n;
        }
    }
    return n;
}

void post_ui_text(const TaskMessage *message) {
    alignas(8) u8 m[PERS_P25_UI_TEXT_BYTES] = {};
    TaskMessage *head = reinterpret_cast<TaskMessage *>(m);
    head->length = sizeof m;
    head->id = PERS_P25_UI_TEXT;
    head->kind = MSG_KIND_INLINE;
    if (g_links.put_node_bytes != nullptr) {
        g_links.put_node_bytes(m + 8);
    }
    m[12] = msg_field_u8(message, 8);
    const u32 available = message->length > 9 ? message->length - 9u : 0u;
    const u8 *text = reinterpret_cast<const u8 *>(message) + 9;
    const u32 n = utf8_cut(text, available, PERS_P25_TEXT_MAX);
    m[13] = static_cast<u8>(n);
    std::memcpy(m + 14, text, n);  // m[14 + n] stays 0: the terminator
    msg_send_copy(TASK_PERS, head);
}

void post_key_notice(void) {
    alignas(8) u8 m[PERS_P25_KEY_NOTICE_BYTES] = {};
    TaskMessage *head = reinterpret_cast<TaskMessage *>(m);
    head->length = sizeof m;
    head->id = PERS_P25_KEY_NOTICE;
    head->kind = MSG_KIND_INLINE;
    const u16 dest = 0x0402;
    std::memcpy(m + 8, &dest, 2);
    m[10] = board_local_platform();
    m[11] = 2;
    uimsg_put32(m + 48, 10);
    msg_send_copy(TASK_PERS, head);
}

void capability_report(void *) {
    if (g_capability_reported) {
        return;
    }
    g_capability_reported = true;
    if (g_links.start_report != nullptr) {
        g_links.start_report();
    }
    // The capability bits go to the channel context once it is built.
}

}  // namespace

void pers_p25_handle_message(TaskMessage *message) {
    const MessageId id = message->id;
    switch (id) {
    case 0x0C4F: case 0x0C50: case 0x0C51: case 0x0C52:
        if (g_links.cp_notice != nullptr) {
            g_links.cp_notice(id);  // the P25 application's hook points 2..5
        }
        return;
    case 0x1435: case 0x1C19: case 0x1C49: case 0x2802: case 0x2806: case 0x2807:
        if (g_links.supplementary != nullptr) {
            g_links.supplementary(message);
        }
        return;
    case 0x0C54:
        uimsg_send_1c72(0, 5, 0);  // the radio side's notice to the panel, sub-event 5
        return;
    case 0x0C4C: case 0x0C4D: case 0x0C4E:
    case 0x143F: case 0x1440: case 0x1441: case 0x1442:
    case 0x1C7E: case 0x2801: case 0x2804: case 0x2805: case 0x2808: case 0x2809: case 0x281A:
        return;  // the P25 application, supplementary and talkgroup services are not built yet
    case PDNET_MSG_RX_INDICATION:
    case PDNET_MSG_EVENT:
        pdnet_sap_run_indication(message);
        return;
    case PDNET_MSG_NOTICE:
        pdnet_notice_post(message);
        return;
    case 0x0C53:
        post_ui_text(message);
        return;
    case 0x1C15:
        return;  // the data-mode steps of the P25 application services are not built yet
    case 0x1C88: {
        const u32 v = uimsg_or_host_u32(message, 12);
        if (v == 5 || v == 6) {
            if (g_links.emergency_request != nullptr) {
                g_links.emergency_request(message);
            }
            return;
        }
        break;
    }
    case 0x1CBE: {
        const u32 v = uimsg_or_host_u32(message, 12);
        if (v == 0) {
            const bool trusted =
                g_links.node_trusted != nullptr && g_links.node_trusted(msg_field_u8(message, 10));
            if (!trusted) {
                evlog_record(PERS_P25_EVLOG_FOREIGN_NODE, SYS_HERE(), id, msg_field_u8(message, 10));
            } else if (g_links.rekey_request != nullptr) {
                g_links.rekey_request();
            }
            return;
        }
        if (v == 8 || v == 9) {
            if (g_links.node_trusted != nullptr && g_links.node_trusted(msg_field_u8(message, 10))) {
                post_key_notice();
                if (g_links.local_keyload != nullptr) {
                    g_links.local_keyload(v == 9 ? 1 : 0);
                }
            } else {
                evlog_record(PERS_P25_EVLOG_FOREIGN_NODE, SYS_HERE(), id, msg_field_u8(message, 10));
            }
            return;
        }
        if (v == 10) {
            dport_post_init();  // the plain start: the packet-data activation begins
            return;
        }
        break;
    }
    case 0x1CDA: {
        static constexpr MessageId kIds[4] = {0x186C, 0x186F, 0x186D, 0x186E};
        const u32 v = uimsg_or_host_u32(message, 12);
        if (v < 4) {
            cp_bare(kIds[v]);
        } else if (v <= 5) {
            cp_value(PERS_P25_CP_PDATA_FLAG, v == 4 ? 1 : 0);
        } else {
            evlog_record(PERS_P25_EVLOG_VALUE, SYS_HERE(), v, 0);
        }
        return;
    }
    case 0x1CF4:
        if (uimsg_or_host_u32(message, 12) == 0) {
            cp_bare(msg_field_u8(message, 16) != 0 ? PERS_P25_CP_SUPPL_ON : PERS_P25_CP_SUPPL_OFF);
        }
        return;
    case 0x2816:
    case 0x2817:
    case 0x2818:
    case 0x2819:
        cp_value(static_cast<MessageId>(0x1867 + (id - 0x2816)), uimsg_or_host_u32(message, 8));
        return;
    case 0x2842:
        msg_post_call(TASK_PERS, capability_report);
        return;
    default:
        break;
    }
    if (g_links.normal_handler != nullptr) {
        g_links.normal_handler(message);
    }
}

void pers_p25_set_links(const PersP25Links &links) { g_links = links; }

bool pers_p25_enter(void) {
    // The P25 services (data mode, SAP notices, supplementary services, ID history, talkgroup
    // selection, registration, SNDCP, key management, the receive gate's client) start here as
    // they are built. The channel context is always usable until call control publishes it.
    if (!g_entered && g_links.supplementary_start != nullptr) {
        g_links.supplementary_start();
    }
    sndcp_start();
    if (!g_entered) {
        datareg_start();
        instr_bridge_post_init();  // the serial data bridge's addressing
        if (g_links.history_gate_start != nullptr) {
            g_links.history_gate_start();
        }
    }
    g_entered = true;
    return true;
}

void pers_p25_start(void) {
    g_capability_reported = false;
    if (pers_p25_enter() && g_links.start_normal != nullptr) {
        g_links.start_normal();
    }
}

bool pers_p25_capability_reported(void) { return g_capability_reported; }

void pers_p25_test_reset(void) {
    g_links = {};
    g_capability_reported = false;
    g_entered = false;
}
