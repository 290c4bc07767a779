// serial/sci_transparent.cpp: the serial command interface's transparent mode: the port carries
// a terminal's raw data for the message service's serial data path, and the interface only
// watches for the escape sequence: at least the guard time of silence, three escape characters
// (each burst within a second of the last, optionally with CR after the last in the same burst),
// then two seconds of silence.
#include <cstring>

#include "hooks/evlog.h"
#include "ports/port.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "serial/sci_frame.h"
#include "serial/sci_internal.h"

namespace {

constexpr u16 GUARD_MS = 933;
constexpr u32 ESCAPE_GAP_MS = 1000;   // between the bursts of the escape characters
constexpr u32 ESCAPE_TAIL_MS = 2000;  // silence after them
constexpr u16 WAIT_TRANSPARENT = 10;
constexpr u32 ESCAPE_HELD_MAX = SCI_ESCAPE_COUNT + 1u;  // bytes read while looking for the escape
constexpr u32 SYSTEM_KIND_NONE = 7;

enum : u32 { ESC_DATA = 0, ESC_GUARD_PASSED = 1, ESC_SEEN = 2 };
enum : u32 { MODE_COMMAND = 0, MODE_UNARMED = 1, MODE_ARMED = 2, MODE_HANDED = 3, MODE_RESUMED = 4 };

u8 g_own_buffer[SCI_SHARED_BYTES];

SciModule &m(void) { return sci_module(); }

void guard_posted(void *) { sci_escape_timer_expired(); }
void guard_expired(void) { msg_post_call(TASK_PERS, guard_posted); }

void guard_start(u32 ms) {
    // The module keeps its timer across a new start of the interface; a start on a new heap (the
    // tests' fresh board) leaves the old handle invalid, and a new one is made.
    if (m().guard_timer == nullptr || tmr_is_valid(m().guard_timer) == 0) {
        m().guard_timer = tmr_create_callback(guard_expired);
    }
    tmr_stop(m().guard_timer);
    tmr_start(m().guard_timer, ms);
}
void guard_stop(void) {
    if (m().guard_timer != nullptr && tmr_is_valid(m().guard_timer) != 0) {
        tmr_stop(m().guard_timer);
    }
}

void vdata_enable(u8 on) {
    if (m().ops.post_vdata_enable != nullptr) {
        m().ops.post_vdata_enable(on);
    }
}
void vdata_target(u32 port) {
    if (m().ops.post_vdata_target != nullptr) {
        m().ops.post_vdata_target(port);
    }
}
void post_transparent(u8 on) {
    if (m().ops.post_transparent != nullptr) {
        m().ops.post_transparent(on);
    }
}

u32 network_kind(void) {
    return m().ops.network_system_kind != nullptr ? m().ops.network_system_kind()
                                                  : SYSTEM_KIND_NONE;
}

// With a context the data path is given the port on most networks; on a class-4 network (and
// with no network current) the link is only enabled, so it has no port to read and the interface
// reads the port's bytes itself.
bool path_has_port(u32 kind) { return kind != 4 && kind != SYSTEM_KIND_NONE; }

// Reads what the port holds after the held bytes (as much as the shared buffer takes) and hands
// the lot over as counted bytes; false when nothing is there to hand over.
bool hand_over_port_bytes(SciPortContext *c) {
    const u32 held = m().held;
    const u32 room = SCI_SHARED_BYTES - held;
    const u16 waiting = port_rx_available(c->port);
    const u16 want = static_cast<u16>(waiting < room ? waiting : room);
    const u32 got = want > 0 ? port_read(c->port, sci_shared_buffer() + held, want) : 0;
    if (held + got == 0) {
        return false;
    }
    sci_post_transparent_block(static_cast<u16>(held + got));
    return true;
}

void block_started(void) { ++m().counters.started; }
void block_failed(void) {
    ++m().counters.failed;
    if (m().context != nullptr) {
        port_discard_rx(m().context->port);
        sci_arm_data_path();
        sci_rearm_rx();
    }
}
void resume_after_block(void) {
    SciPortContext *c = m().context;
    if (c == nullptr) {
        return;
    }
    // Bytes typed while the block was on the air go as the next block: the data path reads
    // them from the port, or the interface hands them over when the path has no port.
    if (c->transparent != 0 && port_rx_available(c->port) > 0) {
        if (path_has_port(network_kind())) {
            sci_post_transparent_block(0);
            return;
        }
        if (hand_over_port_bytes(c)) {
            return;
        }
    }
    sci_arm_data_path();
    // The interface watches the port again: the silence before an escape counts from here,
    // not from before the block, whose data the interface did not see.
    if (c->transparent != 0 && m().escape_state != ESC_SEEN) {
        m().escape_state = ESC_DATA;
        m().escape_count = 0;
        guard_start(m().guard_ms);
    }
}
void block_aborted(void) {
    ++m().counters.aborted;
    sci_arm_data_path();
    sci_rearm_rx();
}
void block_ignored(void) {}

// The escape characters leading the held bytes, and whether only escape characters are held.
u32 leading_escapes(const u8 *b, u32 n, u8 escape) {
    u32 i = 0;
    while (i < n && b[i] == escape) {
        ++i;
    }
    return i;
}

}  // namespace

const SciBlockOps sci_block_ops = {block_started, block_failed, resume_after_block, block_aborted,
                                   block_ignored};

u8 *sci_shared_buffer(void) {
    u8 *b = m().ops.rx_record != nullptr ? m().ops.rx_record() : nullptr;
    return b != nullptr ? b : g_own_buffer;
}

SciBlockCounters sci_block_counters(void) { return m().counters; }
u32 sci_escape_state(void) { return m().escape_state; }
u32 sci_transparent_mode_word(void) { return m().mode_word; }

void sci_transparent_reset(void) {
    guard_stop();
    m().escape_state = ESC_DATA;
    m().escape_count = 0;
    m().held = 0;
}

void sci_enter_transparent_with(SciPortContext *context, u8 escape) {
    context->transparent = 1;
    post_transparent(1);
    context->escape_char = escape;
    context->start_mode = 1;
    if (m().ops.reset_buffer_counters != nullptr) {
        m().ops.reset_buffer_counters();
    }
    m().held = 0;
    sci_apply_port_config(context, 1);
    m().wait = WAIT_TRANSPARENT;
    m().threshold = 1;
    m().guard_ms = GUARD_MS;
    m().mode_word = MODE_UNARMED;
    m().escape_state = ESC_DATA;
    sci_arm_data_path();
    sci_rearm_rx();
}

void sci_enter_transparent(SciPortContext *context) {
    sci_enter_transparent_with(context, SCI_TRANSPARENT_ESCAPE);
}

u32 sci_cmd_transparent(SciPortContext *context, u16 length, const char *parameters) {
    if (context->transparent_allowed == 0) {
        return SCI_ERR_STATE;
    }
    const bool net_one = m().ops.net_mode_one != nullptr && m().ops.net_mode_one();
    const bool trunked = m().ops.trunk_link_ready != nullptr && m().ops.trunk_link_ready();
    const u8 escape = static_cast<u8>(parameters[0]);
    if (length == 1 || parameters[1] == '0') {
        if (net_one && trunked) {
            return SCI_ERR_STATE;
        }
    } else if (parameters[1] == 'H') {
        if (!net_one || trunked) {
            return SCI_ERR_STATE;
        }
    } else {
        return SCI_ERR_PARAM;
    }
    sci_enter_transparent_with(context, escape);
    return SCI_OK;
}

void sci_arm_data_path(void) {
    SciPortContext *c = m().context;
    const u32 kind = network_kind();
    const bool net_flag = m().ops.network_flag != nullptr && m().ops.network_flag();
    if (c == nullptr) {
        if (kind == 4) {
            vdata_enable(net_flag ? 0 : 1);
        } else {
            vdata_target(0);
        }
        return;
    }
    const bool session = m().ops.serial_session_ready != nullptr && m().ops.serial_session_ready();
    if (c->transparent == 0 && !session) {
        vdata_enable(0);
        m().mode_word = MODE_UNARMED;
        return;
    }
    sci_arm_rx(c);
    if (m().mode_word != MODE_ARMED) {
        if (!path_has_port(kind)) {
            vdata_enable(net_flag ? 0 : 1);
        } else {
            vdata_target(c->port_id);
        }
        m().mode_word = MODE_ARMED;
    }
}

void sci_rearm_rx(void) {
    SciPortContext *c = m().context;
    if (c == nullptr) {
        return;
    }
    if (m().mode_word == MODE_HANDED) {
        m().mode_word = MODE_RESUMED;
    }
    sci_arm_rx(c);
    m().escape_count = 0;
    if (c->transparent != 0 && m().escape_state != ESC_SEEN) {
        m().escape_state = ESC_DATA;
        guard_start(m().guard_ms);
    }
}

void sci_post_transparent_block(u16 count) {
    if (m().ops.set_buffer_length != nullptr) {
        m().ops.set_buffer_length(count);
    }
    m().held = 0;
    m().mode_word = MODE_HANDED;
    // While the data path holds the port the interface sees no data: no silence is measured
    // then (the escape's own two seconds excepted).
    if (m().escape_state != ESC_SEEN) {
        guard_stop();
    }
    alignas(8) u8 msg[16] = {};
    TaskMessage *head = reinterpret_cast<TaskMessage *>(msg);
    head->length = sizeof msg;
    head->id = SCI_MSG_TRANSPARENT_BLOCK;
    head->kind = MSG_KIND_INLINE;
    msg[8] = 3;
    msg[9] = 1;
    msg[10] = 3;
    msg[11] = 1;
    // The interface has one context: the block names it by a nonzero token, not by its address.
    const u32 token = m().context != nullptr ? 1 : 0;
    std::memcpy(msg + 12, &token, sizeof token);
    msg_send_copy(TASK_PERS, head);
}

void sci_receive_transparent(SciPortContext *context) {
    if (m().mode_word == MODE_HANDED || m().mode_word == MODE_RESUMED) {
        return;  // the data path owns the port until the block's callbacks give it back
    }
    const u16 n = port_rx_available(context->port);
    if (n == 0) {
        sci_arm_rx(context);
        return;
    }
    u8 *buffer = sci_shared_buffer();
    const u32 held_before = m().held;
    u32 total = n;
    bool read = false;
    if (n <= ESCAPE_HELD_MAX && held_before + n <= SCI_SHARED_BYTES) {
        total = held_before + port_read(context->port, buffer + held_before, n);
        m().held = static_cast<u16>(total);
        read = true;
    }
    if (total > ESCAPE_HELD_MAX) {
        // A block of data: no escape sequence now.
        m().escape_state = ESC_DATA;
        m().escape_count = 0;
        guard_stop();
        if (m().mode_word == MODE_ARMED) {
            if (read || path_has_port(network_kind())) {
                sci_post_transparent_block(read ? static_cast<u16>(total) : m().held);
            } else {
                (void)hand_over_port_bytes(context);  // the data path has no port to read
            }
        }
    } else if (context->no_escape != 0) {
        if (held_before == 0) {
            sci_post_transparent_block(static_cast<u16>(total));
        }
    } else {
        guard_stop();
        const u8 escape = context->escape_char;
        if (m().escape_state == ESC_GUARD_PASSED) {
            const u32 lead = leading_escapes(buffer, total, escape);
            if (lead == total) {
                m().escape_count = static_cast<u16>(lead);
                m().escape_state = lead == context->escape_count ? ESC_SEEN
                                   : lead > context->escape_count ? ESC_DATA
                                                                  : ESC_GUARD_PASSED;
            } else {
                m().escape_state = lead == context->escape_count && lead + 1 == total &&
                                           buffer[total - 1] == SCI_CR
                                       ? ESC_SEEN
                                       : ESC_DATA;
            }
        } else {
            m().escape_state = ESC_DATA;
            m().escape_count = 0;
        }
        const u32 state = m().escape_state;
        guard_start(state == ESC_GUARD_PASSED ? ESCAPE_GAP_MS
                    : state == ESC_SEEN       ? ESCAPE_TAIL_MS
                                              : m().guard_ms);
        if (state != ESC_GUARD_PASSED) {
            m().escape_count = 0;
            sci_post_transparent_block(static_cast<u16>(total));
        }
    }
    if (m().mode_word != MODE_HANDED && m().mode_word != MODE_RESUMED) {
        sci_arm_rx(context);
    }
}

void sci_escape_timer_expired(void) {
    SciPortContext *c = m().context;
    switch (m().escape_state) {
    case ESC_DATA:
        m().escape_state = ESC_GUARD_PASSED;
        m().escape_count = 0;
        break;
    case ESC_GUARD_PASSED:
        if (m().held > 0) {
            sci_post_transparent_block(m().held);
        }
        break;
    default:
        if (c != nullptr && c->transparent != 0) {
            c->transparent = 0;
            c->start_mode = 0;
            m().wait = 0;
            m().threshold = 1;
            sci_apply_port_config(c, 0);
            sci_arm_data_path();
            post_transparent(0);
            sci_send_terminator(c);
            sci_send_prompt(c);
            // Command mode reads the port again whatever the data path's state.
            if (m().mode_word == MODE_HANDED || m().mode_word == MODE_RESUMED) {
                m().mode_word = MODE_UNARMED;
            }
            m().held = 0;
            c->frame_length = 0;
            sci_arm_rx(c);
        }
        m().escape_state = ESC_DATA;
        m().escape_count = 0;
        break;
    }
}
