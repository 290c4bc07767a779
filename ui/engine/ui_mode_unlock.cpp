// ui/engine/ui_mode_unlock.cpp: the unlock mode (5), the power-up and access codes, and the
// radio hold handshake.
//
// The codes live in database 2's record 0x56; each stored element stands for the key code one
// higher. The digit-entry screen hands each key to ui_code_enter_key and acts on its answer. Too
// many wrong power-up codes lock the panel: the lock (NV item 97) and the count of wrong entries
// (NV item 99) are written at once, so that a power cut never undoes a guard against guessing.
// The lock also holds when the count cannot be written: the count kept in memory decides too.
// Entered keys and the loaded code are wiped when the entry ends.
#include "ui/engine/ui_modes.h"

#include <cstring>

#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "storage/nv_store.h"
#include "ui/engine/ui_config.h"
#include "ui/engine/ui_emerg.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_mode_common.h"
#include "ui/engine/ui_params.h"
#include "ui/engine/ui_query.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_keys.h"
#include "ui/screens/scr_keys.h"
#include "ui/screens/scr_messages.h"

namespace {

constexpr u32 FIELD_POWERUP_ENABLED = 0x25600;
constexpr u32 FIELD_POWERUP_CODE = 0x25601;
constexpr u32 FIELD_ACCESS_ENABLED = 0x25602;
constexpr u32 FIELD_ACCESS_CODE = 0x25603;
constexpr u32 FIELD_MAX_FAILURES = 0x25604;
constexpr u32 NV_LOCKED = 97;
constexpr u32 NV_FAILED = 99;
constexpr u32 NO_KEY = 30;
constexpr u32 GRANT_MS = 300'000;
constexpr u32 ENTRY_MS = 10'000;
constexpr u32 EVENT_ENTRY = 7;
constexpr u32 EVENT_DONE = 8;
constexpr u32 EVENT_DIGIT = 9;
constexpr u32 EVENT_ALERT = 10;
constexpr u32 EVENT_EMERGENCY_KEY = 111;
constexpr u32 NOTICE_LOCKED = 955;
constexpr MessageId MSG_OPEN_POWERUP_ENTRY = 0x801B;
constexpr MessageId MSG_OPEN_ACCESS_ENTRY = 0x801C;
constexpr MessageId MSG_ACCESS_ENTRY_TIMEOUT = 0x801D;
constexpr MessageId UIMSG_HOLD_REQUEST = 0x1C0A;  // 20 bytes: u32 1 at 12, u32 2 hold / 1 release
constexpr u32 HOLD_REQUEST_BYTES = 20;
constexpr u32 HOLD = 2;
constexpr u32 RELEASE = 1;

struct Code {
    u8 loaded;  // the arrays hold a code for a running entry
    u32 entered[UI_CODE_MAX_KEYS];
    u16 entered_count;
    u16 len;
    u8 code[UI_CODE_MAX_KEYS];
    u16 read_len;
    u8 locked;
    u8 failed;
    u8 power_touched;
    u8 access_check_active;
    u8 access_granted;
    Timer *grant_timer;
    Timer *entry_timer;
    UiAccessFn access_pending;
    u32 return_mode;
    u32 hold_state;
    u32 hold_reasons;
    u8 hold_sent;
    u8 hold_first_release;
};
Code g_code;
const UiCodeConfig *g_config_override;

// The configuration of one code: enabled and its elements (the stored values, before the +1).
struct CodeSource {
    bool enabled;
    u16 count;
    u8 elements[UI_CODE_MAX_KEYS];
};

bool read_code(u32 which, CodeSource *out) {
    *out = CodeSource{};
    if (g_config_override != nullptr) {
        const UiCodeConfig &c = *g_config_override;
        const u8 *src = which == 0 ? c.powerup : c.access;
        const u16 n = which == 0 ? c.powerup_len : c.access_len;
        out->enabled = (which == 0 ? c.powerup_enabled : c.access_enabled) != 0;
        out->count = n <= UI_CODE_MAX_KEYS ? n : static_cast<u16>(UI_CODE_MAX_KEYS);
        std::memcpy(out->elements, src, out->count);
        return true;
    }
    if (ui_config_open() == 0) {
        return false;
    }
    const u32 enabled_field = which == 0 ? FIELD_POWERUP_ENABLED : FIELD_ACCESS_ENABLED;
    const u32 code_field = which == 0 ? FIELD_POWERUP_CODE : FIELD_ACCESS_CODE;
    // The codes' record is optional: a configuration without it has no code.
    out->enabled = db_has_instance(nullptr, enabled_field, 0) &&
                   ui_config_field(enabled_field, 1, 0) != 0;
    if (!out->enabled) {
        return true;
    }
    u32 count = db_field_element_count(nullptr, code_field, 0);
    if (count > UI_CODE_MAX_KEYS) {
        evlog_record_input(UI_EVLOG_CODE_TOO_LONG, SYS_HERE(), count, which);
        count = 0;  // a code the panel cannot take counts as none
    }
    if (count != 0) {
        out->count = db_read_array(nullptr, code_field, 0, static_cast<u16>(count), DB_OUT_8,
                                   out->elements, false);
    }
    return true;
}

u8 nv_byte(u32 item) {
    u8 v = 0;
    nv_read(item, &v, 1);
    return v;
}

void nv_byte_write(u32 item, u8 v) {
    if (nv_begin()) {
        nv_write(item, &v, 1);
        nv_end(nullptr);
    }
}

void send_hold(u32 what) {
    UiMessageBuf<HOLD_REQUEST_BYTES> m(UIMSG_HOLD_REQUEST);
    board_put_local_addresses(m.b + 8);
    m.put32(12, 1);
    m.put32(16, what);
    msg_send_copy(TASK_PERS, m.msg());
}

void hold_send(void) {
    send_hold(HOLD);
    g_code.hold_sent = 1;
}

void hold_release(void) {
    if (ui_unlock_code_configured() != 0) {
        send_hold(RELEASE);
        g_code.hold_sent = 0;
        ui_param_unlock_enabled_mark();
        g_code.hold_state = 0;
        g_code.hold_reasons = 0;
        return;
    }
    if (g_code.hold_first_release == 0) {
        g_code.hold_first_release = 1;
        ui_set_mode(UI_MODE_NORMAL, 0);
    } else {
        ui_post_event_code6();
    }
}

void grant_expired(void) {
    msg_post_call(TASK_UIMMI_ENGINE, [](void *) {
        tmr_delete(&g_code.grant_timer);
        g_code.access_granted = 0;
    });
}

void alert_10(u32 with_notice) {
    UiPostEvent(1, EVENT_ALERT, with_notice != 0 ? 0 : UI_EVENT_VALUE_SILENT);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Codes.

void ui_code_config_override(const UiCodeConfig *config) { g_config_override = config; }

void ui_code_entry_reset(void) {
    g_code.entered_count = 0;
    for (u32 &k : g_code.entered) {
        k = NO_KEY;
    }
}

u8 ui_code_load(u32 which) {
    g_code.len = 0;
    g_code.read_len = 0;
    CodeSource src;
    if (!read_code(which, &src) || !src.enabled || src.count == 0) {
        return 0;
    }
    g_code.len = src.count;
    ui_code_entry_reset();
    std::memset(g_code.code, 0, sizeof g_code.code);
    for (u16 i = 0; i < src.count; ++i) {
        g_code.code[i] = static_cast<u8>(src.elements[i] + 1);
    }
    std::memset(src.elements, 0, sizeof src.elements);
    g_code.read_len = src.count;
    g_code.loaded = 1;
    // What this run counted stays when the store could not keep it.
    const u8 nv_failed = nv_byte(NV_FAILED);
    g_code.locked = g_code.locked != 0 || nv_byte(NV_LOCKED) != 0 ? 1 : 0;
    g_code.failed = nv_failed > g_code.failed ? nv_failed : g_code.failed;
    return 1;
}

void ui_code_free(void) {
    std::memset(g_code.entered, 0, sizeof g_code.entered);
    std::memset(g_code.code, 0, sizeof g_code.code);
    g_code.entered_count = 0;
    g_code.len = 0;
    g_code.read_len = 0;
    g_code.loaded = 0;
}

void ui_code_lock(void) {
    g_code.locked = 1;
    nv_byte_write(NV_LOCKED, 1);
    UiPostEvent(1, EVENT_ALERT, 0);
    ShowTimedNotice(NOTICE_LOCKED);
}

u8 ui_code_max_failures(void) {
    if (g_config_override != nullptr) {
        return g_config_override->max_failures;
    }
    return static_cast<u8>(ui_config_field(FIELD_MAX_FAILURES, 8, 0));
}

u8 ui_code_key_in_powerup_code(u32 key) {
    CodeSource src;
    if (!read_code(0, &src)) {
        return 0;
    }
    u8 found = 0;
    for (u16 i = 0; i < src.count; ++i) {
        found |= src.elements[i] + 1u == key ? 1 : 0;
    }
    std::memset(src.elements, 0, sizeof src.elements);
    return found;
}

u8 ui_unlock_code_configured(void) {
    if (ui_emerg_active() != 0 || ui_param_unlock_enabled_get() == 0) {
        return 0;
    }
    CodeSource src;
    if (!read_code(0, &src)) {
        return 0;  // no configuration: no code to ask for
    }
    std::memset(src.elements, 0, sizeof src.elements);
    return src.enabled && src.count != 0 ? 1 : 0;
}

u8 ui_code_enter_key(u32 key) {
    if (g_code.locked != 0) {
        ui_post_event_195();
        return UI_CODE_LOCKED;
    }
    if (g_code.loaded == 0 || g_code.entered_count >= g_code.read_len) {
        ui_post_event_code6();  // no entry running, or the code's length reached: refused
        return UI_CODE_MORE;
    }
    g_code.entered[g_code.entered_count++] = key;
    if (g_code.entered_count != g_code.read_len) {
        UiPostEvent(1, EVENT_DIGIT, 0);
        return UI_CODE_MORE;
    }
    u8 diff = 0;
    for (u16 i = 0; i < g_code.read_len; ++i) {
        diff |= g_code.entered[i] != g_code.code[i] ? 1 : 0;
    }
    u8 result;
    if (diff == 0) {
        g_code.failed = 0;
        nv_byte_write(NV_FAILED, 0);  // the entry is complete: later keys are refused
        result = UI_CODE_POWERUP_OK;
    } else {
        const u8 max = ui_code_max_failures();
        if (max != 0) {
            if (g_code.failed < 0xFF) {
                ++g_code.failed;
            }
            // The count and the lock go to flash in one save: a cut keeps both or neither.
            const bool session = nv_begin();
            nv_byte_write(NV_FAILED, g_code.failed);
            const u8 stored = nv_byte(NV_FAILED);
            const bool lock = stored >= max || g_code.failed >= max;
            if (lock) {
                ui_code_lock();
            }
            if (session) {
                nv_end(nullptr);
            }
            if (lock) {
                ui_code_entry_reset();
                return UI_CODE_LOCKED;
            }
        }
        alert_10(1);
        ui_code_entry_reset();
        result = UI_CODE_POWERUP_WRONG;
    }
    if (g_code.access_check_active != 0) {
        result = result == UI_CODE_POWERUP_OK ? UI_CODE_ACCESS_OK : UI_CODE_ACCESS_WRONG;
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Mode 5.

void ui_unlock_start(void) { ui_set_mode(UI_MODE_UNLOCK, 0); }

void ui_unlock_refused(void) { ui_post_event_code6(); }

void ui_indication_1_on(void) {
    const u32 mode = ui_get_mode();
    if (mode == UI_MODE_UNLOCK) {
        ui_unlock_refused();
        return;
    }
    if (mode == UI_MODE_OPERATION_START && ui_unlock_code_configured() != 0) {
        ui_unlock_start();
    }
}

u8 ui_unlock_switch_blocked(void) {
    return ui_get_mode() == UI_MODE_UNLOCK || g_code.access_check_active != 0 ? 1 : 0;
}

void ui_unlock_enter(void) {
    g_code.return_mode = UI_MODE_NORMAL;
    g_code.power_touched = 0;
    if (ui_code_load(0) == 0) {
        ui_set_mode(g_code.return_mode, 0);
        return;
    }
    UiPostEvent(1, EVENT_ENTRY, 0);
    uisvc_function_keys_set(0);
    if (g_code.locked == 0) {
        msg_send_byte(TASK_UIMMI_ENGINE, MSG_OPEN_POWERUP_ENTRY, 0);
    } else {
        ui_code_lock();
    }
}

void ui_unlock_leave(void) {
    if (g_code.loaded != 0) {
        ui_code_free();
    }
    if (g_code.power_touched == 0) {
        UiPostEvent(0, EVENT_ENTRY, 0);
        UiPostEvent(1, EVENT_DONE, 0);
    }
    uisvc_function_keys_set(1);
}

void ui_unlock_key(TaskMessage *key_event) {
    const KeyEventBody &k = reinterpret_cast<const KeyEventMessage *>(key_event)->body;
    switch (k.code) {
    case 23:
        if (k.kind == KEY_EVENT_RELEASE) {
            scr_key_event(&k);
        } else {
            alert_10(0);
        }
        return;
    case 24:
        if (ui_emerg_active() == 0 && ui_key24_update(k.kind, k.node) != 0) {
            uisvc_input_report(4, k.value, ui_key24_last_up(), 0);
        }
        return;
    case 25:
        if (k.kind == KEY_EVENT_LONG_HOLD) {
            g_code.power_touched = 1;
            ui_power_key_held();
        }
        return;
    case 26: return;
    case 27:
        g_code.power_touched = 1;
        ui_power_key_timer_start();
        return;
    case 0:
    case 28:
    case 29:
        if (k.kind == KEY_EVENT_PRESS) {
            alert_10(1);
        }
        return;
    default:
        if (k.code > 29 || k.extra != 0) {
            return;
        }
        if (ui_emerg_active() != 0) {
            UiPostEvent(1, EVENT_EMERGENCY_KEY, 0);
        } else {
            scr_key_event(&k);
        }
        return;
    }
}

// ---------------------------------------------------------------------------------------------
// The access code.

u8 ui_unlock_pending(void) { return g_code.access_check_active; }

void ui_access_check_then(UiAccessFn f) {
    if (g_code.access_granted != 0) {
        if (f != nullptr) {
            f();
        }
        return;
    }
    CodeSource src;
    const bool configured = read_code(1, &src) && src.enabled && src.count != 0;
    std::memset(src.elements, 0, sizeof src.elements);
    if (!configured) {
        // No access code configured: this action goes ahead; no grant is kept for later ones.
        if (f != nullptr) {
            f();
        }
        return;
    }
    if (ui_code_load(1) == 0) {
        return;
    }
    uisvc_function_keys_set(0);
    msg_send_byte(TASK_UIMMI_ENGINE, MSG_OPEN_ACCESS_ENTRY, 0);
    g_code.access_check_active = 1;
    g_code.access_pending = f;
    if (g_code.entry_timer == nullptr) {
        g_code.entry_timer = tmr_create_message_to(MSG_ACCESS_ENTRY_TIMEOUT, TASK_UIMMI_ENGINE);
    }
    tmr_start(g_code.entry_timer, ENTRY_MS);
}

void ui_access_check_end(u8 granted) {
    if (g_code.access_check_active == 0) {
        return;
    }
    g_code.access_check_active = 0;
    g_code.access_granted = granted != 0 ? 1 : 0;
    if (g_code.loaded != 0) {
        ui_code_free();
    }
    uisvc_function_keys_set(1);
    if (g_code.entry_timer != nullptr) {
        tmr_delete(&g_code.entry_timer);
    }
    if (granted != 0) {
        UiPostEvent(0, EVENT_ENTRY, 0);
        UiPostEvent(1, EVENT_DONE, 0);
        if (g_code.grant_timer == nullptr) {
            g_code.grant_timer = tmr_create_callback(grant_expired);
            tmr_start(g_code.grant_timer, GRANT_MS);
        }
        const UiAccessFn f = g_code.access_pending;
        g_code.access_pending = nullptr;
        if (f != nullptr) {
            f();
        }
    }
}

u8 ui_access_granted(void) { return g_code.access_granted; }

// ---------------------------------------------------------------------------------------------
// The radio hold handshake.

void ui_hold_event(u32 type) {
    switch (type) {
    case 0:
        hold_send();
        g_code.hold_state = 1;
        g_code.hold_reasons = 0;
        return;
    case 1:
    case 6:
    case 3:
        if (g_code.hold_state == 1) {
            return;
        }
        hold_send();
        g_code.hold_state = 2;
        g_code.hold_reasons |= type == 3 ? 0x2u : 0x1u;
        return;
    case 2:
    case 5:
        if (g_code.hold_state == 2) {
            g_code.hold_reasons &= type == 2 ? ~0x1u : ~0x2u;
            if (g_code.hold_reasons == 0) {
                hold_release();
            }
        }
        return;
    case 4:
        if (g_code.hold_sent == 0) {
            hold_release();
        }
        return;
    case 7:
    case 8:
    case 9:
        if (g_code.hold_state != 2) {
            hold_release();
        }
        return;
    default: return;
    }
}

void ui_unlock_init(void) {
    ui_code_free();
    const UiCodeConfig *keep = g_config_override;
    g_code = Code{};
    g_config_override = keep;
}
