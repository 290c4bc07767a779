// features/feat_preq.cpp
#include "features/feat_preq.h"

#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "board/platform_table.h"
#include "features/feat_tgtsess.h"
#include "hooks/evlog.h"
#include "platform/byteorder.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "storage/db_image.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_send.h"

namespace {

constexpr u32 STEPS = 5;
constexpr MessageId MSG_REPLY = 0x1C48;
constexpr u32 REPLY_BYTES = 168;
constexpr u32 USER_TEXT_AT = 36;
constexpr u32 USER_SHORT_TEXT_AT = 26;
constexpr u32 USER_LENGTH_AT = 196;

struct PresetRequest {
    u16 preset;
    u32 kind;
    u16 target;
    u16 selection;
    u32 type;
    u8 selection_value;
    u16 value;
    u16 second_value;
    char short_text[PREQ_SHORT_TEXT_MAX + 1];
    char text[PREQ_TEXT_MAX + 1];
    u32 text_length;  // 0: no text
};

using StepFn = void (*)(void);

struct State {
    PresetRequest r;
    u8 node;
    u8 sub;
    u32 step;
    bool active;
    const StepFn *table;
};

State g{};
PreqServices g_services{};

u32 type_class(u32 type) { return type == 1 || type == 2 || type == 4 ? 1 : type == 3 ? 2 : 0; }

bool preset_field(u32 id, u16 preset, u8 width, u32 *out) {
    if (!db_is_open(db_id_database(id)) || !db_has_instance(nullptr, id, preset) ||
        db_field_element_count(nullptr, id, preset) == 0) {
        return false;
    }
    *out = db_read_field(nullptr, id, preset, 0, width, false, false);
    return true;
}

void reply(u32 code) {
    UiMessageBuf<REPLY_BYTES> m(MSG_REPLY);
    m.address(g.node, g.sub, board_local_platform(), board_local_sub_id());
    m.put32(12, 1);
    m.put32(16, 5);
    m.put32(20, code);
    msg_send_copy(TASK_PERS, m.msg());
}

void refuse(u8 node, u8 sub, u32 type) { uimsg_send_1c17_to(node, sub, 1, 9, type_class(type)); }

void finish(void) {
    g.active = false;
    g.step = 0;
}

void run_step(void) {
    g.active = true;
    if (g.step >= STEPS) {
        finish();
        return;
    }
    if (g.table[g.step] == nullptr) {
        preq_step_next();
        return;
    }
    g.table[g.step]();
}

u16 active_selection(void) {
    return g_services.active_selection != nullptr ? g_services.active_selection() : g.r.target;
}

bool has_text(void) { return g.r.text_length != 0; }

// A channel a text can go on: neither of system kind 5 nor 6, and its network offers messages on
// a kind-5 system.
bool channel_check(u16 channel) {
    if (!cfg_channel_index_valid(channel, nullptr)) {
        return false;
    }
    const u16 kind = cfg_channel_system_kind(channel);
    return kind != 5 && kind != 6 && cfg_channel_kind5_option(channel);
}

void submit_selection(void) {
    const u32 kind = g.r.kind == 2 ? 2 : 1;
    if (g_services.select_target == nullptr ||
        g_services.select_target(kind, g.r.target, has_text() ? 0 : 1) == 0) {
        preq_step_fail();
    }
}

void check_busy(void) {
    if (g_services.busy != nullptr && g_services.busy() != 0) {
        reply(PREQ_CODE_BUSY);
        finish();
        return;
    }
    preq_step_next();
}

void select_target(void) {
    if ((g.r.kind == 1 || g.r.kind == 2) && g_services.select_target != nullptr) {
        submit_selection();
        return;
    }
    preq_step_next();
}

void verify_selection(void) {
    g.r.selection = active_selection();
    if (g.r.type == 0 && !has_text()) {
        finish();
        return;
    }
    switch (g.r.kind) {
    case 1: preq_step_next(); return;
    case 0:
    case 3: {
        bool ok;
        if (has_text()) {
            ok = channel_check(g.r.selection);
        } else {
            ok = g_services.selection_network == nullptr || g_services.entry0_network == nullptr ||
                 g_services.selection_network(g.r.selection) == g_services.entry0_network();
        }
        if (ok) {
            preq_step_next();
        } else {
            submit_selection();
        }
        return;
    }
    case 2: {
        bool ok;
        if (has_text()) {
            ok = channel_check(g.r.selection);
        } else if (g.r.type == 3) {
            ok = true;
        } else {
            const u16 system_kind = cfg_channel_index_valid(g.r.selection, nullptr)
                                        ? cfg_channel_system_kind(g.r.selection)
                                        : 0;
            ok = (system_kind == 1 && g.r.type == 1) || (system_kind == 2 && g.r.type == 2);
        }
        if (ok) {
            preq_step_next();
        } else {
            preq_step_fail();
        }
        return;
    }
    default: preq_step_fail(); return;
    }
}

void select_channel(void) {
    g.r.selection = active_selection();
    if (g.r.selection_value <= PREQ_SELECTION_VALUE_MAX &&
        g_services.apply_selection_value != nullptr) {
        g_services.apply_selection_value(g.r.selection, g.r.selection_value);
    }
    preq_step_next();
}

void on_sent(const TgtsessResult &) { preq_step_next(); }

void send_text(void) {
    g.r.selection = active_selection();
    if (feat_tgtsess_submit_text(on_sent, g.node, g.sub, g.r.selection, 0, 0, g.r.text) == 0) {
        refuse(g.node, g.sub, g.r.type);
        preq_step_next();
    }
}

void send_status(void) {
    if (g.r.target != 0 &&
        feat_tgtsess_submit_plain(on_sent, g.node, g.sub, g.r.selection, g.r.second_value,
                                  g.r.target, g.r.value, type_class(g.r.type), 0) != 0) {
        return;  // the completion advances the request
    }
    if (g.r.target != 0) {
        refuse(g.node, g.sub, g.r.type);
    }
    preq_step_next();
}

const StepFn kTextTable[STEPS] = {check_busy, select_target, verify_selection, nullptr, send_text};
const StepFn kStatusTable[STEPS] = {nullptr, select_target, verify_selection, select_channel,
                                    send_status};

}  // namespace

void preq_set_services(const PreqServices &services) { g_services = services; }

u8 preq_start(u16 value, u16 preset, u16 second_value, const char *text, u32 text_length,
              const char *short_text, u8 node, u8 sub) {
    u32 type = 0;
    if (g.active) {
        (void)preset_field(PREQ_FIELD_TYPE, preset, 16, &type);
        refuse(node, sub, type);
        return 0;
    }
    u32 kind = 0, target = 0, selection_value = 0, preset_value = 0;
    if (!preset_field(PREQ_FIELD_KIND, preset, 16, &kind) ||
        !preset_field(PREQ_FIELD_TARGET, preset, 16, &target) ||
        !preset_field(PREQ_FIELD_TYPE, preset, 16, &type) ||
        !preset_field(PREQ_FIELD_VALUE, preset, 16, &preset_value)) {
        // A requester names a preset the configuration does not hold: refused, not fatal.
        evlog_record_input(PREQ_EVLOG_NO_PRESET, SYS_HERE(), preset, db_is_open(1) ? 1 : 0);
        refuse(node, sub, type);
        return 0;
    }
    (void)preset_field(PREQ_FIELD_SELECTION_VALUE, preset, 8, &selection_value);
    g.r = PresetRequest{};
    g.r.preset = preset;
    g.r.kind = kind;
    g.r.target = static_cast<u16>(target);
    g.r.selection = value;
    g.r.type = type;
    g.r.selection_value = static_cast<u8>(selection_value);
    g.r.value = static_cast<u16>(preset_value);
    g.r.second_value = second_value;
    g.node = node;
    g.sub = sub;
    g.step = 0;
    if (text != nullptr && text_length != 0) {
        const u32 given =
            static_cast<u32>(strnlen(text, text_length < PREQ_TEXT_MAX + 1 ? text_length
                                                                           : PREQ_TEXT_MAX + 1));
        const u32 copied = str_utf8_copy(g.r.text, text, given, PREQ_TEXT_MAX);
        if (copied < text_length) {
            evlog_record_input(PREQ_EVLOG_TEXT_CUT, SYS_HERE(), copied, text_length);
        }
        g.r.text_length = copied;
        if (short_text != nullptr) {
            (void)str_utf8_lcpy(g.r.short_text, short_text, sizeof g.r.short_text);
        }
    }
    g.table = has_text() || g.r.type == 4 ? kTextTable : kStatusTable;
    run_step();
    return 1;
}

void preq_on_ui_request(const TaskMessage *message) {
    (void)preq_start(uimsg_u16(message, 12), uimsg_u8(message, 24), uimsg_u8(message, 25),
                     nullptr, 0, nullptr, uimsg_u8(message, 8), uimsg_u8(message, 9));
}

void preq_on_user_request(const TaskMessage *message) {
    const u8 *b = reinterpret_cast<const u8 *>(message);
    const u32 word = uimsg_u32(message, 12);
    if (word != 1) {
        evlog_record_input(PREQ_EVLOG_BAD_REQUEST, SYS_HERE(), word, 0);
        return;
    }
    if (message->length < USER_LENGTH_AT + 2) {
        evlog_record_input(PREQ_EVLOG_BAD_REQUEST, SYS_HERE(), word, message->length);
        return;
    }
    char short_text[PREQ_SHORT_TEXT_MAX + 1] = {};
    std::memcpy(short_text, b + USER_SHORT_TEXT_AT, PREQ_SHORT_TEXT_MAX);
    // The text field holds at most 160 bytes whatever the length word says.
    const u32 length = be16_get(b + USER_LENGTH_AT);
    char text[PREQ_TEXT_MAX + 1] = {};
    std::memcpy(text, b + USER_TEXT_AT, PREQ_TEXT_MAX);
    (void)preq_start(uimsg_u16(message, 16), uimsg_u16(message, 24), 0, text, length, short_text,
                     b[8], b[9]);
}

void preq_on_next(void) {
    if (g.step < STEPS) {
        ++g.step;
    }
    if (g.active) {
        run_step();
    }
}

void preq_on_fail(void) {
    if (!g.active) {
        return;
    }
    if (has_text()) {
        reply(PREQ_CODE_ABORTED);
    }
    finish();
}

void preq_reset(void) { finish(); }

void preq_step_next(void) { msg_send_byte(TASK_PERS, PREQ_MSG_NEXT, 0); }
void preq_step_fail(void) { msg_send_byte(TASK_PERS, PREQ_MSG_ABORT, 0); }

void preq_on_result_a(void) {
    if (g.step == 1 || g.step == 2) {
        preq_step_fail();
    }
}
void preq_on_result_b(void) {
    if (g.step == 1 || g.step == 2) {
        preq_step_next();
    }
}
void preq_on_result_c(void) {
    if (g.step == 1) {
        preq_step_fail();
    }
}
void preq_on_result_d(void) {
    if (g.step == 1) {
        preq_step_next();
    }
}
void preq_on_submit(u32 kind) {
    if (kind == 2) {
        preq_step_fail();
    }
}

u8 preq_active(void) { return g.active ? 1 : 0; }
u32 preq_step(void) { return g.step; }

void preq_reset_for_tests(void) {
    g = State{};
    g_services = PreqServices{};
}
