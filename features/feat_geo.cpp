// features/feat_geo.cpp: the channel-mode notices and the geofence's UI-message pre-filter.
#include "features/feat_geo.h"

#include "features/feat_lines.h"
#include "features/feat_ptt.h"
#include "platform/byteorder.h"

namespace {

// UI messages the pre-filter reads (big-endian words from byte 12).
constexpr MessageId kCallRequest = 0x1C13;
constexpr MessageId kCallEvent = 0x1C0F;
constexpr MessageId kMsg1C1C = 0x1C1C;
constexpr MessageId kMsg1C14 = 0x1C14;
constexpr MessageId kMsg1C17 = 0x1C17;
constexpr MessageId kMsg1C1D = 0x1C1D;
constexpr MessageId kDialState = 0x1C3D;
constexpr MessageId kDialResult = 0x1C48;
constexpr MessageId kEntryState = 0x1C82;
constexpr MessageId kChannelStatus = 0x1C84;

// 0x1C82's fields the readiness update reads.
constexpr u32 k1C82Mode = 24, k1C82Word172 = 172, k1C82Byte177 = 177, k1C82Current = 178;
constexpr u32 k1C82Bytes = 236;
// The pre-filter's "no event".
constexpr u32 kNone = 0xFF;

struct Geo {
    u32 state = GEO_REQ_IDLE;
    u8 trunked = 0, trunked_pending = 0;
    u8 ready = 0, ready_pending = 0;
    u8 kick = 0;
    u16 last_channel = 0;
    u32 system_kind = 0;
    u32 chanmode = 0;
    u32 runs_posted = 0;
};
Geo g;
FeatGeoOps g_ops{};

u32 word(const TaskMessage *m, u32 at) {
    return at + 4 <= m->length ? be32_get(reinterpret_cast<const u8 *>(m) + at) : 0;
}
u16 half(const TaskMessage *m, u32 at) {
    return at + 2 <= m->length ? be16_get(reinterpret_cast<const u8 *>(m) + at) : u16{0};
}
// Processing the action queue: always a deferred call, never inline.
void process_queue(void) {
    ++g.runs_posted;
    geo_queue_kick();
}

u8 byte_at(const TaskMessage *m, u32 at) {
    return at < m->length ? reinterpret_cast<const u8 *>(m)[at] : 0;
}

void kick_queue_once(void) {
    if (g.kick == 0) {
        process_queue();
        g.kick = 1;
    }
}

u32 call_event_of(u32 w1, u32 w2) {
    switch (w1) {
    case 3:
        return 1;
    case 1:
        if (w2 == 9 || w2 == 10 || w2 == 31) {
            return 2;
        }
        if (w2 == 5) {
            process_queue();
            return 0;
        }
        return w2 == 27 || w2 == 28 ? 3 : 0;
    case 6:
    case 7:
        if (w2 == 0) {
            return g.state == GEO_REQ_SENT ? kNone : 4;
        }
        return w2 == 25 ? 4 : 3;
    default:
        return 0;
    }
}

// 0x1C3D's value v: events for v = 3 to 34, any other v event 3.
constexpr u8 kDialEvents[32] = {2, 2, 2, 2, 2, 2, 2,  // 3..9
                                3, 1, 3, 3, 0, 2, 3, 0, 3, 2, 2,  // 10..20
                                4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,  // 21..32
                                3, 4};  // 33, 34
static_assert(sizeof kDialEvents == 34 - 3 + 1);
u32 dial_event_of(u32 v) { return v >= 3 && v <= 34 ? kDialEvents[v - 3] : 3; }

u32 dial_result_event_of(u32 w1, u32 w2, u32 w3) {
    if (w1 == 1) {
        switch (w2) {
        case 1: return 1;
        case 3: case 4: return 2;
        case 5:
            if (w3 == 3 || w3 == 4) {
                return 4;
            }
            return (w3 >= 1 && w3 <= 11) ? 3 : kNone;
        default: return kNone;
        }
    }
    switch (w3) {
    case 4: return 4;
    case 5: return 3;
    case 3: return g.state == GEO_REQ_SENT ? 4 : kNone;
    default: return kNone;
    }
}

void on_channel_status(const TaskMessage *m) {
    const u16 channel = half(m, 12);  // the channel index is a u16 (two zero bytes follow)
    if (channel == g.last_channel) {
        return;
    }
    g.last_channel = channel;
    const u32 code = word(m, 16);
    if (code == 2) {
        if (g.trunked == 0) {
            g.trunked = g.trunked_pending = 1;
            g.ready = 0;
            g.kick = 0;
        }
        return;
    }
    g.trunked = g.trunked_pending = 0;
    if (code == 1) {
        g.ready = 1;
    } else if (code == 3) {
        g.ready = (g_ops.net_mode_one != nullptr && g_ops.net_mode_one() != 0) ? 1 : 0;
    } else {
        g.ready = 0;
    }
    g.ready_pending = g.ready;
    if (g.ready == 0) {
        g.kick = 0;
    } else {
        kick_queue_once();
    }
}

void on_entry_state(const TaskMessage *m) {
    if (m->length < k1C82Bytes || byte_at(m, k1C82Current) == 0 || g.trunked == 0) {
        return;
    }
    if (word(m, k1C82Mode) == 3 && word(m, k1C82Word172) == 0 && byte_at(m, k1C82Byte177) == 0) {
        g.ready = 1;
        kick_queue_once();
    } else {
        g.ready = 0;
        g.kick = 0;
    }
}

void send_chanmode(u32 value) { feat_post_ui_event(FEAT_UI_EVENT_CHANNEL_MODE, value, 0, 1); }

}  // namespace

u8 geo_ui_prefilter(TaskMessage *message) {
    const u8 mine = byte_at(message, 9) == GEO_SUB_ADDRESS ? 1 : 0;
    switch (message->id) {
    case kMsg1C1C:
    case kMsg1C14:
        return mine;
    case kCallRequest:
        geo_req_event(1, mine);
        return mine;
    case kMsg1C17: {
        const u32 a = word(message, 12), b = word(message, 16);
        u32 event = 0;
        if (a == 1) {
            event = b == 13 ? 4 : 3;
        } else if (a == 0) {
            event = g.system_kind == 1 ? 2 : 0;
        } else if (a == 2) {
            event = 3;
        }
        geo_req_event(event, mine);
        return mine;
    }
    case kCallEvent: {
        // While a request is answered every call event belongs to the handshake, whatever its
        // address: the consumed flag is the one the step is given.
        const u8 consumed = (mine != 0 || g.state == GEO_REQ_ANSWERED) ? 1 : 0;
        const u32 event = call_event_of(word(message, 12), word(message, 16));
        if (event != kNone) {
            geo_req_event(event, consumed);
        }
        return consumed;
    }
    case kMsg1C1D:
        return g.state == GEO_REQ_ANSWERED ? 1 : 0;
    case kDialState:
        geo_req_event(dial_event_of(word(message, 16)), mine);
        return mine;
    case kDialResult:
        if (mine != 0) {
            const u32 event =
                dial_result_event_of(word(message, 12), word(message, 16), word(message, 20));
            if (event != kNone) {
                geo_req_event(event, 1);
            }
        }
        return mine;
    case kEntryState:
        on_entry_state(message);
        return 0;
    case kChannelStatus:
        on_channel_status(message);
        return 0;
    default:
        return 0;
    }
}

void geo_req_event(u32 event, u8 mine) {
    switch (event) {
    case 1:
        if (mine != 0 && g.state == GEO_REQ_SENT) {
            g.state = GEO_REQ_ANSWERED;
        }
        return;
    case 2:
        if (mine != 0) {
            geo_queue_drop_head();
            g.state = GEO_REQ_IDLE;
        }
        process_queue();
        return;
    case 3:
        if (mine == 0) {
            process_queue();
            return;
        }
        if (g.state == GEO_REQ_SENT || g.state == GEO_REQ_ANSWERED) {
            geo_req_timer_stop();
            const u32 hold = geo_hold_time_ms();
            if (geo_queue_head_holding(hold) != 0) {
                g.state = GEO_REQ_HOLDING;
                geo_req_timer_start(hold);
            } else {
                geo_queue_drop_head();
                g.state = GEO_REQ_IDLE;
                process_queue();
            }
        }
        return;
    case 4:
        if (mine != 0) {
            geo_req_timer_stop();
            geo_queue_drop_head();
            g.state = GEO_REQ_IDLE;
        }
        process_queue();
        return;
    default:
        return;
    }
}

u32 geo_req_state(void) { return g.state; }
void geo_req_set_state(u32 state) { g.state = state; }
u8 geo_ready_flag(void) { return g.ready; }
u8 geo_trunked_flag(void) { return g.trunked; }
void geo_clear_ready_flag(void) { g.ready = 0; }
u16 geo_last_channel(void) { return g.last_channel; }
void geo_set_stored_system_kind(u32 kind) { g.system_kind = kind; }
void geo_copy_pending_flags(void) {
    g.trunked = g.trunked_pending;
    g.ready = g.ready_pending;
}

void feat_chanmode_on_notice(void) {
    send_chanmode(1);
    g.chanmode = 1;
    feat_ptt_mode_set(2);
}
void feat_chanmode_off_notice(void) {
    send_chanmode(0);
    g.chanmode = 0;
    feat_ptt_mode_clear(2);
}
void feat_chanmode_refused_notice(void) { send_chanmode(4); }
u32 feat_chanmode_flag_get(void) { return g.chanmode; }
void feat_ignore_message(const TaskMessage *) {}

void feat_geo_set_ops(const FeatGeoOps *ops) { g_ops = ops != nullptr ? *ops : FeatGeoOps{}; }
const FeatGeoOps &feat_geo_ops(void) { return g_ops; }

GeoFlagsForTests geo_flags_for_tests(void) {
    return {g.trunked, g.trunked_pending, g.ready, g.ready_pending, g.kick, g.runs_posted};
}
void geo_reset_for_tests(void) { g = Geo{}; }
