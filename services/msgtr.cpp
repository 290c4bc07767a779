// services/msgtr.cpp
#include "services/msgtr.h"

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "p25sig/services/mfr_data.h"

namespace {
struct State {
    u8 busy;
    u32 id;
    const MsgtrCallbacks *callbacks;
};
State g{};

// The link ends the transaction through exactly one of these (refused, group delivered,
// failed, unit delivered); a later one for the same transaction is ignored.
void end(u32 value) {
    if (g.busy == 0) {
        return;
    }
    const MsgtrCallbacks *callbacks = g.callbacks;
    const u32 id = g.id;
    g = State{};
    if (callbacks != nullptr && callbacks->result != nullptr) {
        callbacks->result(id, value);
    }
}

void on_sent(void) {
    if (g.busy != 0 && g.callbacks != nullptr && g.callbacks->sent != nullptr) {
        g.callbacks->sent(g.id);
    }
}
void on_refused(u32) { end(MSGTR_FAILED); }
void on_group_delivered(u32) { end(MSGTR_SENT); }
void on_failed(u32) { end(MSGTR_FAILED); }
void on_unit_delivered(u32) { end(MSGTR_CONFIRMED); }
const MfrDataCallbacks kLink = {on_sent, on_refused, on_group_delivered, on_failed,
                                on_unit_delivered};
}  // namespace

u32 msgtr_build_body(u8 *out, u32 type, u32 subtype, const char *text) {
    u32 length = 0;
    if (text != nullptr) {
        while (text[length] != '\0' && length <= MSGTR_TEXT_MAX) {
            ++length;
        }
        if (length > MSGTR_TEXT_MAX) {
            u32 full = length;
            while (text[full] != '\0') {
                ++full;
            }
            evlog_record(MSGTR_EV_TEXT_CUT, SYS_HERE(), full, MSGTR_TEXT_MAX);
            length = MSGTR_TEXT_MAX;
        }
    }
    out[0] = MSGTR_VERSION;
    out[1] = static_cast<u8>(type);
    out[2] = static_cast<u8>(subtype);
    out[3] = static_cast<u8>(length);
    for (u32 i = 0; i < length; ++i) {
        out[MSGTR_HEADER_BYTES + i] = static_cast<u8>(text[i]);
    }
    return MSGTR_HEADER_BYTES + length;
}

// The link keeps its own transaction state and the body is built per send: nothing is left over
// from an earlier request to set up.
void msgtr_prepare(void) {}

u8 msgtr_send(u32 type, u32 key, u32 subtype, const char *text, const MsgtrCallbacks *callbacks,
              u32 id) {
    if (g.busy != 0) {
        return 0;
    }
    u8 body[MSGTR_HEADER_BYTES + MSGTR_TEXT_MAX];
    const u32 length = msgtr_build_body(body, type, subtype, text);
    g.busy = 1;
    g.id = id;
    g.callbacks = callbacks;
    const bool group = key > MFR_DATA_LAST_UNIT && key != MFR_DATA_ALL_UNITS;
    mfr_send_data_message(key, group ? 1 : 0, body, static_cast<u16>(length), &kLink, 0, 0);
    return 1;
}

void msgtr_reset(void) { g = State{}; }
u8 msgtr_busy(void) { return g.busy; }
