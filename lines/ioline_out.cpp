// lines/ioline_out.cpp: the output function table, its setter, output requests and the
// mapping of PERS and UI messages to output functions.
#include "lines/ioline_out.h"
#include "lines/ioline_services.h"

#include "board/ioline.h"
#include "lines/ioline_clients.h"
#include "lines/ioline_func.h"
#include "lines/ioline_msg.h"
#include "platform/kernel/kernel.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "board/platform_table.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_get.h"

namespace {

constexpr u32 LATCH_RESTORE_MS = 1000;
constexpr u32 PAIR_LINE_A = 14;
constexpr u32 PAIR_LINE_B = 20;

OutputFunction g_out[IOLINE_OUTPUT_FUNCTIONS];

struct ExtLine {
    u8 enabled;
    u8 state;
    u8 reported;
    u32 level;
    u32 id;
};
ExtLine g_ext_line = {};
u32 g_kept_53 = 0;
Timer *g_latch_timer = nullptr;
u32 g_pair_state = 2;
u8 g_pair_flag = 0;

bool reported_function(u32 f) { return (f >= 13 && f <= 16) || f == 48 || f == 49; }
bool board_line(u32 id) { return id >= 18 && id <= 35; }

void send_output_state(u32 f, u8 kind, u8 report, u8 toggled, u8 force) {
    IolineMsg m;
    ioline_msg_begin(&m, IOLINE_SRC_REPORT);
    ioline_put32(m.b + 12, f);
    m.b[16] = kind;
    m.b[17] = static_cast<u8>(g_out[f].state);
    m.b[18] = report;
    m.b[19] = toggled;
    m.b[20] = force;
    const u32 length = static_cast<u32>(strnlen(g_out[f].name, IOLINE_OUTPUT_NAME_BYTES - 1));
    std::memcpy(m.b + 21, g_out[f].name, length);
    m.b[54] = static_cast<u8>(length);
    ioline_msg_send(TASK_PERS, IOLINE_MSG_OUTPUT_STATE, &m, 56);
}

void send_line_state(void) {
    IolineMsg m;
    ioline_msg_begin(&m, IOLINE_SRC_REPORT);
    ioline_put32(m.b + 12, g_ext_line.id);
    m.b[16] = g_ext_line.state;
    ioline_msg_send(TASK_PERS, IOLINE_MSG_LINE_STATE, &m, 20);
}

void drive(u32 id, u32 state) {
    if (board_line(id)) {
        ioline_set_output(ioline_from_sys_line_id(id), state);
    } else {
        ioline_ext_line_state(id, state);
    }
}

// Each output function of the configuration gets its line, mode and name.
void outputs_configure(const IolineConfig &cfg) {
    for (u32 i = 0; i < cfg.output_count && i < IOLINE_CFG_MAX_OUTPUTS; ++i) {
        const IolineOutputConfig &c = cfg.outputs[i];
        if (c.function >= IOLINE_OUTPUT_FUNCTIONS || c.id < IOLINE_SYS_ID_FIRST ||
            c.id > IOLINE_SYS_ID_LAST || c.mode > 1) {
            evlog_record(IOLINE_EVLOG_OUT_CFG_LINE, SYS_HERE(), c.function, c.id);
            continue;
        }
        OutputFunction &o = g_out[c.function];
        o.line = c.id;
        o.mode = c.mode;
        std::memcpy(o.name, c.name, IOLINE_OUTPUT_NAME_BYTES);
        o.name[IOLINE_OUTPUT_NAME_BYTES - 1] = 0;
    }
}

void latch_restore_call(void *) {
    for (u32 f = 0; f < IOLINE_OUTPUT_FUNCTIONS; ++f) {
        u32 line = IOLINE_NONE;
        if (ioline_output_line(f, &line) == 1 && g_out[f].mode == 1 && line != IOLINE_NONE &&
            ioline_output_active(line) == 1) {
            const u32 flag = reported_function(f) ? 1 : 0;
            ioline_set_output_function(f, 1, flag, flag);
        }
    }
}
void latch_restore_expiry(void) { msg_post_call(TASK_PERS, latch_restore_call); }

void request_post_call(void *payload) {
    IolineOutputRequest r;
    std::memcpy(&r, payload, sizeof r);
    ioline_output_set(r.function, r.state);
}

void pair_off(void) {
    ioline_set_output(PAIR_LINE_A, 0);
    ioline_set_output(PAIR_LINE_B, 0);
    g_pair_state = 2;
}
void pair_select(void) {
    ioline_set_output(PAIR_LINE_A, 0);
    ioline_set_output(PAIR_LINE_B, 1);
    g_pair_state = 1;
}

void output_request(const TaskMessage *m) {
    if (cfg_get_suppress_flag_b() != 0) {
        return;
    }
    const u8 origin = ioline_msg_u8(m, 12);
    const u32 f = ioline_msg_u32(m, 16);
    const u32 state = ioline_msg_u8(m, 20);
    const u32 kind = ioline_msg_u32(m, 24);
    const u8 flag = ioline_msg_u8(m, 28);
    // Requests come from other components: a function outside the table is dropped.
    if (f >= IOLINE_OUTPUT_FUNCTIONS) {
        evlog_record(IOLINE_EVLOG_REQUEST_FUNCTION, SYS_HERE(), f, origin);
        return;
    }
    if (origin == 0) {
        if (g_out[f].mode != 1) {
            ioline_output_set(f, state);
        } else if ((kind == 0 && flag == 0) || (kind == 3 && flag != 0)) {
            ioline_output_set(f, state);
        } else if (kind == 2 && reported_function(f)) {
            send_output_state(f, 0, 1, 0, 1);
        }
    } else if (origin == 1) {
        if (reported_function(f) && g_out[f].mode == 1) {
            if (kind == 3) {
                ioline_output_set(f, state);
            }
        } else {
            ioline_output_set(f, state);
        }
    }
}

void on_off(u32 f, bool on) { ioline_output_set(f, on ? 1 : 0); }

}  // namespace

void ioline_outputs_init(void) {
    for (OutputFunction &o : g_out) {
        o = {};
    }
    g_kept_53 = 0;
    g_ext_line = {};
    const IolineConfig &cfg = ioline_active_config();
    outputs_configure(cfg);
    u32 latched_mask = 0;
    for (u32 i = 0; i < cfg.output_line_count && i < IOLINE_CFG_MAX_OUTPUT_LINES; ++i) {
        const IolineOutputLineConfig &c = cfg.output_lines[i];
        if (c.id == 0) {
            continue;
        }
        if (c.id < IOLINE_SYS_ID_FIRST || c.id > IOLINE_SYS_ID_LAST) {
            evlog_record(IOLINE_EVLOG_OUT_CFG_LINE, SYS_HERE(), c.id, 0);
            continue;
        }
        if (c.kind != 2) {
            continue;
        }
        const u32 line = ioline_from_sys_line_id(c.id);
        bool latched = false;
        for (OutputFunction &o : g_out) {
            if (o.line != c.id) {
                continue;
            }
            o.second_line = c.second_line;
            latched = latched || o.mode == 1;
        }
        if (line != IOLINE_NONE) {
            const u32 r = ioline_claim_output(line, c.owner);
            if (r == IOLINE_OK) {
                // Only a line driven here keeps its level across restarts: a line without an
                // output GPIO on this board has none to keep.
                if (latched) {
                    latched_mask |= 1u << line;
                } else if (ioline_set_output(line, 0) != IOLINE_OK) {
                    fatal(c.id, 0, SYS_HERE());
                }
            } else if (r != IOLINE_NO_OUTPUT) {
                fatal(c.id, r, SYS_HERE());
            }
        } else {
            g_ext_line = {1, 0, 0, c.owner, c.id};
        }
        if (c.id == g_out[53].line) {
            g_kept_53 = c.kept;
        }
    }
    ioline_set_latched(latched_mask);
    if (latched_mask != 0) {
        if (g_latch_timer == nullptr) {
            g_latch_timer = tmr_create_callback(latch_restore_expiry);
        }
        tmr_start(g_latch_timer, LATCH_RESTORE_MS);
    }
    ioline_clients().register_output_cb_a(ioline_output_request_post_cb);
    ioline_clients().register_output_cb_b(ioline_output_request_cb);
}

void ioline_set_output_function(u32 f, u32 requested, u32 report, u32 force) {
    KSchedGuard lock;
    if (f >= IOLINE_OUTPUT_FUNCTIONS) {
        // Callers pass constants or checked requests: record the mistake and refuse it.
        evlog_record(IOLINE_EVLOG_OUT_FUNCTION, SYS_HERE(), f, 0);
        return;
    }
    OutputFunction &o = g_out[f];
    if (o.mode > 1) {
        evlog_record(IOLINE_EVLOG_OUT_MODE, SYS_HERE(), f, o.mode);
    }
    if (o.line == 0) {
        return;
    }
    const u32 previous = o.state;
    u8 toggled = 0;
    if (report == 0) {
        o.state = requested;
    } else if (o.mode != 1) {
        o.state = requested;
        toggled = 1;
    } else if (requested == 1) {
        o.state ^= 1u;
    }
    if (o.line < IOLINE_SYS_ID_FIRST || o.line > IOLINE_SYS_ID_LAST) {
        evlog_record(IOLINE_EVLOG_OUT_LINE, SYS_HERE(), f, o.line);
    }
    if (o.state > 1) {
        evlog_record(IOLINE_EVLOG_OUT_STATE, SYS_HERE(), f, o.state);
    }
    if (o.second_line != 0) {
        drive(o.second_line, o.state);
    }
    drive(o.line, o.state);
    if (board_line(o.line) && f >= 26 && f <= 28) {
        ioline_clients().output_driven(static_cast<u8>(requested), f);
    }
    if (o.state != previous) {
        if (reported_function(f)) {
            send_output_state(f, 1, static_cast<u8>(report), toggled, static_cast<u8>(force));
        }
        if (o.line >= IOLINE_SYS_ID_FIRST && o.line <= IOLINE_SYS_ID_LAST) {
            ioline_note_change(o.line);
        }
    }
}

void ioline_output_set(u32 function, u32 state) { ioline_set_output_function(function, state, 1, 1); }

u32 ioline_output_line(u32 function, u32 *line) {
    if (function >= IOLINE_OUTPUT_FUNCTIONS || g_out[function].line == 0) {
        return 0;
    }
    *line = ioline_from_sys_line_id(g_out[function].line);
    return 1;
}

u32 ioline_output_latched(u32 function) {
    return function < IOLINE_OUTPUT_FUNCTIONS && g_out[function].mode == 1 ? 1 : 0;
}

u32 ioline_output_state(u32 function) {
    return function < IOLINE_OUTPUT_FUNCTIONS ? g_out[function].state : 0;
}

void ioline_output_request_cb(const IolineOutputRequest *request) {
    ioline_set_output_function(request->function, request->state, 0, 0);
}

void ioline_output_request_post_cb(const IolineOutputRequest *request) {
    void *p = msg_alloc_call(TASK_PERS, request_post_call, sizeof *request);
    std::memcpy(p, request, sizeof *request);
    msg_post(TASK_PERS);
}

void ioline_post_output_request(u32 function, u32 state) {
    IolineMsg m;
    ioline_msg_begin(&m, IOLINE_SRC_REQUEST);
    m.b[12] = 1;
    ioline_put32(m.b + 16, function);
    m.b[20] = static_cast<u8>(state);
    ioline_put32(m.b + 24, 3);
    m.b[28] = 0;
    ioline_msg_send(TASK_PERS, IOLINE_MSG_OUTPUT_REQUEST, &m, 32);
}

void ioline_pair_toggle(u32 argument) {
    g_pair_flag ^= 1u;
    if (g_pair_flag == 0) {
        pair_off();
    }
    IolineMsg m;
    ioline_msg_begin(&m, IOLINE_SRC_REPORT);
    m.b[8] = board_local_platform();
    m.b[9] = 2;
    m.b[11] = 2;
    ioline_put32(m.b + 12, 1);
    m.b[16] = g_pair_flag;
    m.b[17] = static_cast<u8>(argument);
    ioline_msg_send(TASK_PERS, IOLINE_MSG_PAIR_FLAG, &m, 20);
}

void ioline_pair_want(u32 wanted, u32 argument) {
    if ((wanted != 0 ? 1 : 0) != g_pair_flag) {
        ioline_pair_toggle(argument ^ 1u);
    }
}

void ioline_report_line_config(void) {
    if (g_ext_line.enabled == 0) {
        return;
    }
    IolineMsg m;
    ioline_msg_begin(&m, IOLINE_SRC_REPORT);
    ioline_put32(m.b + 12, g_ext_line.id);
    ioline_put32(m.b + 16, g_ext_line.level);
    m.b[20] = 0;
    ioline_put32(m.b + 24, 1);
    ioline_msg_send(TASK_PERS, IOLINE_MSG_LINE_CONFIG, &m, 28);
    send_line_state();
    g_ext_line.reported = 1;
}

void ioline_ext_line_state(u32 id, u32 state) {
    (void)id;
    g_ext_line.state = static_cast<u8>(state);
    if (g_ext_line.reported != 0) {
        send_line_state();
    }
}

void ioline_output_handle_message(TaskMessage *message) {
    const TaskMessage *m = message;
    switch (m->id) {
    case IOLINE_MSG_OUTPUT_REQUEST:
        output_request(m);
        break;
    case 0x1C0B: {
        const u32 kind = ioline_msg_u32(m, 12);
        if (kind == 2 || kind == 3) {
            on_off(3, ioline_msg_u32(m, 20) == 1);
        }
        break;
    }
    case 0x1C0F:
        if (ioline_clients().start_mode_is_1_or_2()) {
            const u32 a = ioline_msg_u32(m, 12);
            if (a == 1 && ioline_msg_u32(m, 16) == 5) {
                on_off(21, false);
            } else if (a == 2) {
                on_off(21, true);
            }
        }
        break;
    case 0x1C5C: {
        const u32 kind = ioline_msg_u32(m, 12);
        const u32 value = ioline_msg_u32(m, 16);
        if (kind == 1) {
            if (value <= 1) {
                on_off(23, value == 0);
            } else {
                evlog_record(IOLINE_EVLOG_MAP_KIND1, SYS_HERE(), value, 0);
            }
        } else if (kind == 10) {
            if (value == 0) {
                on_off(9, true);
            } else if (value == 1) {
                if (ioline_msg_u8(m, 20) != 3) {
                    on_off(9, false);
                }
            } else {
                evlog_record(IOLINE_EVLOG_MAP_KIND10, SYS_HERE(), value, 0);
            }
        } else if (kind == 20) {
            if (value <= 1) {
                on_off(51, value == 0);
            } else {
                evlog_record(IOLINE_EVLOG_MAP_KIND20, SYS_HERE(), value, 0);
            }
        }
        break;
    }
    case 0x1C72: {
        const u32 v = ioline_msg_u32(m, 16);
        if (v <= 1) {
            on_off(24, v == 1);
        }
        break;
    }
    case 0x1C86:
        if (ioline_msg_u32(m, 12) == 0) {
            const u32 v = ioline_msg_u32(m, 20);
            if (v == 1 || v == 2) {
                on_off(6, v == 2);
            }
        }
        break;
    case 0x2C35: on_off(1, true); break;
    case 0x2C36:
        on_off(1, false);
        on_off(10, false);
        break;
    case 0x2C3B:
        on_off(50, true);
        if (g_pair_flag != 0) {
            if (g_pair_state == 2) {
                pair_select();
            }
            ioline_set_output(PAIR_LINE_A, 1);
            g_pair_state = 0;
        }
        break;
    case 0x2C3C:
        on_off(50, false);
        if (g_pair_flag != 0) {
            pair_select();
        }
        break;
    case 0x2C42: on_off(23, true); break;
    case 0x2C43: on_off(23, false); break;
    case 0x2C4F: on_off(10, true); break;
    case 0x2C50: on_off(10, false); break;
    case 0x2C51: on_off(8, true); break;
    case 0x2C52: on_off(8, false); break;
    default:
        break;  // 0x2008, 0x2009 and every other message: nothing
    }
}

// Start-up: every output function with a line drives its line (and its second line) with the
// state it holds, so the lines match the table after the radio services start. Nothing is
// reported: no state changes.
void ioline_refresh_outputs(void) {
    KSchedGuard lock;
    for (const OutputFunction &o : g_out) {
        if (o.line == 0 || o.state > 1) {
            continue;
        }
        if (o.second_line != 0) {
            drive(o.second_line, o.state);
        }
        drive(o.line, o.state);
    }
}

OutputFunction ioline_output_for_tests(u32 function) {
    return function < IOLINE_OUTPUT_FUNCTIONS ? g_out[function] : OutputFunction{};
}
