// services/p25ind.cpp: the PERS task's side of the UI's tone and announcement requests (0x1CA0),
// its settings (0x1CA1, 0x1C6E) and its radio status (0x1CC5), which shape the indication word.
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "services/ind.h"
#include "services/p25app.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_panel.h"

namespace {
constexpr u16 HOLD_DARK = 0x0001;  // low byte only: call control is not told to mute
}  // namespace

void p25ind_on_1ca0(TaskMessage *message) {
    const u32 cls = uimsg_u32(message, uimsg_1ca0::CLASS);
    if (message->length < uimsg_1ca0::BYTES || (cls != IND_TYPE_TONE && cls != IND_TYPE_KIND)) {
        evlog_record_input(P25IND_EVLOG_BAD_REQUEST, SYS_HERE(), cls, message->length);
        return;
    }
    const u16 first = uimsg_u16(message, uimsg_1ca0::FIRST);
    const bool stop = uimsg_u32(message, uimsg_1ca0::STOP) != 0;
    if (cls == IND_TYPE_TONE) {
        // The engine has already turned its event into the tone's code.
        if (stop) {
            ind_cancel(IND_TYPE_TONE, first);
        } else {
            ind_request(IND_TYPE_TONE, 0, first, ind_radio_state_done, first);
        }
        return;
    }
    IndRadioStateRequest q{};
    q.type = IND_TYPE_KIND;
    q.kind = uimsg_u32(message, uimsg_1ca0::KIND);
    q.value = first;
    q.second_value = uimsg_u16(message, uimsg_1ca0::SECOND);
    q.action = stop ? 1 : 0;
    q.user = first;
    ind_radio_state_request(q);
}

void p25ind_on_1c6e(TaskMessage *message) {
    if (message->length < uimsg_1c6e::BYTES) {
        evlog_record_input(P25IND_EVLOG_SHORT, SYS_HERE(), message->id, message->length);
        return;
    }
    IndStateRecord r{};
    r.tones_on = uimsg_u8(message, uimsg_1c6e::READY);
    r.level_set = uimsg_u32(message, uimsg_1c6e::SETTING_91);
    r.alt_tones_on = uimsg_u8(message, uimsg_1c6e::SETTING_92);
    r.word_mode = uimsg_u32(message, uimsg_1c6e::SETTING_93);
    r.restricted = uimsg_u8(message, uimsg_1c6e::SETTING_A);
    r.quiet = uimsg_u8(message, uimsg_1c6e::SETTING_B);
    ind_apply_state(r);
}

void p25ind_on_1ca1(TaskMessage *message) {
    if (message->length < uimsg_1ca1::BYTES) {
        evlog_record_input(P25IND_EVLOG_SHORT, SYS_HERE(), message->id, message->length);
        return;
    }
    ind_handle_event(uimsg_u32(message, uimsg_1ca1::CODE));
}

void p25ind_set_option(u8 option) {
    if (option > 1) {
        evlog_record_input(P25IND_EVLOG_BAD_OPTION, SYS_HERE(), option, 0);
        return;
    }
    ind_set_hold_word(option == 1 ? HOLD_DARK : 0);
}
