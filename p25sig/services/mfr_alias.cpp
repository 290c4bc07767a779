// p25sig/services/mfr_alias.cpp
//
// A trunked network stands for "trunked services usable" when the own alias is read.
#include "p25sig/services/mfr_alias.h"

#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "callctl/chan_ctx.h"
#include "callctl/cp_tx.h"
#include "callctl/p25_air.h"
#include "callctl/sess_mode.h"
#include "p25sig/tdma/tdma_mode.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {
constexpr u32 F_ALIAS_TEXT = 0x1C83C;
constexpr u32 F_ALIAS_ENABLE = 0x1C83D;
constexpr u32 NET_TRUNKED = 3;
constexpr u32 ALIAS_CHARS = 8;
}  // namespace

void mfr_read_own_alias(u8 *enabled, char *text, u32 size, u32 *length) {
    *enabled = 0;
    *length = 0;
    if (size == 0) {
        return;
    }
    text[0] = '\0';
    const u16 net = chan_get_network_index();
    if (!db_is_open(1) || chan_get_network_type() == NET_TRUNKED ||
        !db_has_instance(nullptr, F_ALIAS_ENABLE, net) || !db_has_instance(nullptr, F_ALIAS_TEXT, net) ||
        db_read_field(nullptr, F_ALIAS_ENABLE, net, 0, 16, false, false) == 0) {
        return;
    }
    char alias[ALIAS_CHARS + 2] = {};
    db_read_string(nullptr, F_ALIAS_TEXT, net, sizeof alias - 1, 0, alias, false);
    u32 n = 0;
    while (n < ALIAS_CHARS && alias[n] != '\0' && n + 1 < size) {
        text[n] = alias[n];
        ++n;
    }
    text[n] = '\0';
    if (n != 0) {
        *enabled = 1;
        *length = n;
    }
}

namespace {

// The 12-byte block, then zeros to the size of a periodic item.
alignas(4) u8 g_block[MFR_ALIAS_ITEM_BYTES] = {0x01, 0x00, 0x00, MAKER_MFID, 0x07};
static_assert(MFR_ALIAS_ITEM_BYTES >= MFR_ALIAS_BLOCK_BYTES &&
              MFR_ALIAS_ITEM_BYTES >= sizeof(CpTxPeriodicRecord) &&
              MFR_ALIAS_ITEM_BYTES >= sizeof(TdmaPeriodicItem));
MfrAliasOps g_ops{};
u32 g_state = MFR_ALIAS_NEVER_LOADED;
u16 g_user = 0;
char g_received[MFR_ALIAS_CHARS + 1] = {};
u32 g_received_length = 0;

void forward(const SignallingMessage *m) {
    if (m == nullptr) {
        return;
    }
    void *p = msg_alloc_call(TASK_PERS, [](void *payload) {
        mfr_alias_on_message(static_cast<const SignallingMessage *>(payload));
    }, sizeof(SignallingMessage));
    std::memcpy(p, m, sizeof(SignallingMessage));
    msg_post(TASK_PERS);
}

u32 offer(const SessPeriodicContext *context, SessPeriodicGetter *getter) {
    if (g_state < MFR_ALIAS_READY || context == nullptr || context->mode != 1) {
        return 0;
    }
    *getter = [] { return static_cast<const void *>(mfr_alias_block()); };
    return 1;
}

}  // namespace

void mfr_alias_pack(const char *text, u32 length, u8 out[7]) {
    u8 c[MFR_ALIAS_CHARS] = {};
    for (u32 i = 0; i < MFR_ALIAS_CHARS && i < length; ++i) {
        c[i] = static_cast<u8>(text[i] & 0x7F);
    }
    out[0] = static_cast<u8>(c[0] << 1 | c[1] >> 6);
    out[1] = static_cast<u8>(c[1] << 2 | c[2] >> 5);
    out[2] = static_cast<u8>(c[2] << 3 | c[3] >> 4);
    out[3] = static_cast<u8>(c[3] << 4 | c[4] >> 3);
    out[4] = static_cast<u8>(c[4] << 5 | c[5] >> 2);
    out[5] = static_cast<u8>(c[5] << 6 | c[6] >> 1);
    out[6] = static_cast<u8>(c[6] << 7 | c[7]);
}

void mfr_alias_setup(void) {
    if (g_state > MFR_ALIAS_RELOADING) {
        g_state = MFR_ALIAS_RELOADING;
    }
    u8 enabled = 0;
    char text[MFR_ALIAS_CHARS + 1] = {};
    u32 length = 0;
    if (chan_is_net_mode_one() != 0) {
        mfr_read_own_alias(&enabled, text, sizeof text, &length);
    }
    if (enabled == 0 || length == 0) {
        return;
    }
    // Only the seven alias bytes of the 12-byte block are rewritten.
    std::memset(g_block + MFR_ALIAS_PACKED_AT, 0, MFR_ALIAS_BLOCK_BYTES - MFR_ALIAS_PACKED_AT);
    mfr_alias_pack(text, length, g_block + MFR_ALIAS_PACKED_AT);
    if (g_state == MFR_ALIAS_NEVER_LOADED) {
        g_user = sig_alloc_user();
        sig_register_handler(forward, sig_maker_key(MFR_ALIAS_OPCODE), g_user);
        sess_register_periodic_source(1, offer);
        if (g_ops.add_hook != nullptr) {
            g_ops.add_hook(0, [] {
                if (g_state > MFR_ALIAS_RELOADING) {
                    g_state = MFR_ALIAS_VIEW_SHOWN;
                }
            });
            g_ops.add_hook(1, [] {
                if (g_state > MFR_ALIAS_RELOADING) {
                    g_state = MFR_ALIAS_READY;
                }
            });
        }
    }
    if (g_state != MFR_ALIAS_VIEW_SHOWN && g_state != MFR_ALIAS_RECEIVED) {
        g_state = MFR_ALIAS_READY;
    }
}

void mfr_alias_on_message(const SignallingMessage *m) {
    if (m == nullptr || g_state < MFR_ALIAS_READY || mfr_alias_system_class() != 0) {
        return;
    }
    // The link control's seven-bit fields, a zero field ending the text.
    const u8 *text = m->payload.lc.values;
    u32 n = 0;
    while (n < MFR_ALIAS_CHARS && text[n] != 0) {
        g_received[n] = static_cast<char>(text[n] & 0x7F);
        ++n;
    }
    g_received[n] = '\0';
    g_received_length = n;
    g_state = MFR_ALIAS_RECEIVED;
}

const u8 *mfr_alias_block(void) {
    if (g_state < MFR_ALIAS_READY) {
        return nullptr;
    }
    if (g_state != MFR_ALIAS_READY) {
        evlog_record(MFR_EVLOG_ALIAS_STATE, SYS_HERE(), g_state, 0);
    }
    return g_block;
}

u32 mfr_alias_received(char *text, u32 size) {
    if (g_state != MFR_ALIAS_RECEIVED || size == 0) {
        if (size != 0) {
            text[0] = '\0';
        }
        return 0;
    }
    const u32 n = g_received_length < size - 1 ? g_received_length : size - 1;
    std::memcpy(text, g_received, n);
    text[n] = '\0';
    return n;
}

u32 mfr_alias_state(void) { return g_state; }

u32 mfr_format_caller_name(const P25Address &caller, char *text, u32 size, u32 use_alias,
                           u32 *length, u16 *icon) {
    if (length != nullptr) {
        *length = 0;
    }
    if (size == 0) {
        return 0;
    }
    text[0] = '\0';
    if (g_state == MFR_ALIAS_RECEIVED && use_alias != 0) {
        if (g_received_length == 0) {
            evlog_record(MFR_EVLOG_ALIAS_EMPTY, SYS_HERE(), 0, 0);
        } else if (g_received_length > MFR_ALIAS_CHARS) {
            evlog_record(MFR_EVLOG_ALIAS_LONG, SYS_HERE(), g_received_length, 0);
        }
        const int r = str_convert(text, TEXT_ASCII, TEXT_UTF8, g_received, size);
        if (r != STR_OK) {
            evlog_record(MFR_EVLOG_ALIAS_TEXT, SYS_HERE(), static_cast<u32>(r), 0);
        }
        if (length != nullptr) {
            *length = static_cast<u32>(std::strlen(text));
        }
        if (icon != nullptr) {
            *icon = MFR_ALIAS_ICON;
        }
        return 1;
    }
    u32 n = 0;
    const u32 found =
        g_ops.format_id_name != nullptr ? g_ops.format_id_name(caller, size, text, &n) : 0;
    if (length != nullptr) {
        *length = n;
    }
    return found;
}

void mfr_alias_set_ops(const MfrAliasOps &ops) { g_ops = ops; }
u32 mfr_alias_system_class(void) { return g_ops.system_class != nullptr ? g_ops.system_class() : 0; }

void mfr_alias_reset_for_tests(void) {
    if (g_user != 0) {
        sig_unregister_handler(sig_maker_key(MFR_ALIAS_OPCODE), g_user);
    }
    g_user = 0;
    g_state = MFR_ALIAS_NEVER_LOADED;
    std::memset(g_block + MFR_ALIAS_PACKED_AT, 0, MFR_ALIAS_BLOCK_BYTES - MFR_ALIAS_PACKED_AT);
    g_received_length = 0;
    g_received[0] = '\0';
    g_ops = MfrAliasOps{};
}
