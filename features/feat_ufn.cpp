// features/feat_ufn.cpp
#include "features/feat_ufn.h"

#include "board/platform_table.h"
#include "features/feat_fn11.h"
#include "features/feat_flags.h"
#include "features/feat_geo.h"
#include "features/feat_lines.h"
#include "features/feat_pers.h"
#include "features/feat_ptt.h"
#include "features/feat_rxmode.h"
#include "features/signalling/systab.h"
#include "hooks/evlog.h"
#include "lines/cadence.h"
#include "lines/ioline_services.h"
#include "radio_hw/audio_out.h"
#include "radio_hw/plat_sel.h"
#include "runtime/task.h"

namespace {

const FeatUfnOps *g_ops = nullptr;

template <typename Fn, typename... Args>
void call(Fn FeatUfnOps::*entry, Args... args) {
    if (g_ops != nullptr && g_ops->*entry != nullptr) {
        (g_ops->*entry)(args...);
    }
}

u8 override_get() {
    return g_ops != nullptr && g_ops->override_get != nullptr ? g_ops->override_get() : 0;
}

void send_self(MessageId id) {
    const TaskMessage m{8, id, MSG_KIND_INLINE};
    msg_send_copy(TASK_PERS, &m);
}

// Function 27: the audio output, then its UI event when the output is of type 1.
void audio_alt(u8 value) {
    call(&FeatUfnOps::audio_alt, value);
    if (audio_out_cfg_is_type1() != 0) {
        feat_post_ui_event(27, value, 1, 1);
    }
}

// An entry of the function table: press and release get the request (for the argument); status
// answers the value, or one of the two marks below.
using Entry = void (*)(const TaskMessage *request);
constexpr u32 kNoAnswer = 0xFFFFFFFF;  // the status returns without an answer
constexpr u32 kFailure = 0xFFFFFFFE;   // recorded, no answer
using Status = u32 (*)(void);

u8 argument(const TaskMessage *r) { return uimsg_u8(r, FEAT_UFN_REQ_ARG); }
u8 inverted(u32 v) { return static_cast<u8>((v ^ 1U) & 0xFFU); }

struct Function {
    Entry press;    // null: failure
    Entry release;  // null: failure
    Status status;  // null: failure
};

void nothing(const TaskMessage *) {}
u32 no_answer() { return kNoAnswer; }
u32 answer_4() { return 4; }

// clang-format off
const Function kFunctions[FEAT_UFN_COUNT] = {
    /* 0 */ {[](const TaskMessage *) { cadence_enable(1); },
             [](const TaskMessage *) { cadence_disable(); },
             [] { return cadence_disabled(); }},
    /* 1 */ {[](const TaskMessage *) { (void)feat_ptt_fn1_press(); },
             [](const TaskMessage *) { feat_ptt_fn1_release(1); },
             [] { return static_cast<u32>(inverted(feat_ptt_fn1_active())); }},
    /* 2 */ {[](const TaskMessage *) { call(&FeatUfnOps::fn_request_press, 0U, plat_get_active_sel_id()); },
             [](const TaskMessage *) { call(&FeatUfnOps::fn_request_release, plat_get_active_sel_id()); },
             no_answer},
    /* 3 */ {[](const TaskMessage *) { call(&FeatUfnOps::fn_request_press, 1U, plat_get_active_sel_id()); },
             [](const TaskMessage *) { call(&FeatUfnOps::fn_request_release, plat_get_active_sel_id()); },
             no_answer},
    /* 4 */ {[](const TaskMessage *) { feat_ufn4_press(); },
             [](const TaskMessage *) { feat_ufn4_release(); },
             [] { return feat_chanmode_flag_get(); }},
    /* 5 */ {nothing, nothing, answer_4},
    /* 6 */ {nothing, nothing, no_answer},
    /* 7 */ {nothing, nothing, no_answer},
    /* 8 */ {[](const TaskMessage *r) { msg_send_byte(TASK_PERS, FEAT_UFN_MSG_FN8_PRESS, argument(r)); },
             [](const TaskMessage *r) { msg_send_byte(TASK_PERS, FEAT_UFN_MSG_FN8_RELEASE, argument(r)); },
             nullptr},
    /* 9 */ {[](const TaskMessage *) { feat_rxmode_fn9_press(); },
             [](const TaskMessage *) { feat_rxmode_release(1); },
             [] { return static_cast<u32>(inverted(feat_rxmode_fn9_active())); }},
    /* 10 */ {[](const TaskMessage *) { feat_rxmode_start(1); },
              [](const TaskMessage *) { feat_rxmode_cancel(1, 0); },
              [] { return static_cast<u32>(inverted(feat_rxmode_idle())); }},
    /* 11 */ {[](const TaskMessage *) { feat_fn11_set(1); },
              [](const TaskMessage *) { feat_fn11_set(0); },
              [] { return static_cast<u32>(inverted(feat_fn11_active())); }},
    /* 12 */ {[](const TaskMessage *) { feat_nv61_set_off(1, 1, 1); },
              [](const TaskMessage *) { feat_nv61_set_on(1, 1, 1); },
              [] { return static_cast<u32>(inverted(feat_nv61_get())); }},
    /* 13 */ {[](const TaskMessage *) { call(&FeatUfnOps::override_on); },
              [](const TaskMessage *) { call(&FeatUfnOps::override_off); },
              [] { return static_cast<u32>(inverted(override_get())); }},
    /* 14 */ {[](const TaskMessage *) { call(&FeatUfnOps::override_b, u8{1}); },
              [](const TaskMessage *) { call(&FeatUfnOps::override_b, u8{0}); },
              no_answer},
    /* 15 */ {[](const TaskMessage *) { send_self(FEAT_UFN_MSG_FN15_PRESS); },
              [](const TaskMessage *) { send_self(FEAT_UFN_MSG_FN15_RELEASE); },
              answer_4},
    /* 16 */ {nothing, nothing, no_answer},
    /* 17 */ {[](const TaskMessage *r) { call(&FeatUfnOps::post_fn_flag, u8{1}, static_cast<u8>(argument(r) != 0 ? 1 : 0)); },
              [](const TaskMessage *r) { call(&FeatUfnOps::post_fn_flag, u8{0}, static_cast<u8>(argument(r) != 0 ? 1 : 0)); },
              nullptr},
    /* 18 */ {nothing, nothing, answer_4},
    /* 19 */ {nullptr, nullptr, nullptr},
    /* 20 */ {nullptr, [](const TaskMessage *) { feat_timer_feature_event(0); }, nullptr},
    /* 21 */ {nullptr, nullptr, nullptr},
    /* 22 */ {nullptr, nullptr, nullptr},
    /* 23 */ {nullptr, nullptr, nullptr},
    /* 24 */ {nullptr, nullptr, nullptr},
    /* 25 */ {nullptr, nullptr, nullptr},
    /* 26 */ {nullptr, [](const TaskMessage *) { call(&FeatUfnOps::status_refresh); }, nullptr},
    /* 27 */ {[](const TaskMessage *) { audio_alt(0); },
              [](const TaskMessage *) { audio_alt(1); },
              nullptr},
};
// clang-format on

const Function *function_of(const TaskMessage *request) {
    const u32 code = uimsg_u32(request, FEAT_UFN_REQ_CODE);
    return code < FEAT_UFN_COUNT ? &kFunctions[code] : nullptr;
}

void run(const TaskMessage *request, Entry Function::*which, u32 action) {
    const Function *f = function_of(request);
    if (f == nullptr || f->*which == nullptr) {
        evlog_record(FEAT_UFN_EVLOG_NO_ENTRY, SYS_HERE(), uimsg_u32(request, FEAT_UFN_REQ_CODE),
                     action);
        return;
    }
    (f->*which)(request);
}

}  // namespace

void feat_ufn_set_ops(const FeatUfnOps *ops) { g_ops = ops; }

void feat_ufn_press(const TaskMessage *request) {
    run(request, &Function::press, FEAT_UFN_PRESS);
}

void feat_ufn_release(const TaskMessage *request) {
    run(request, &Function::release, FEAT_UFN_RELEASE);
}

void feat_ufn_action5(const TaskMessage *request) {
    const u32 code = uimsg_u32(request, FEAT_UFN_REQ_CODE);
    if (code != 18) {
        evlog_record(FEAT_UFN_EVLOG_ACTION, SYS_HERE(), code, FEAT_UFN_NOP);
    }
}

void feat_ufn_status(const TaskMessage *request) {
    const u32 code = uimsg_u32(request, uimsg_1c59::CODE);
    const Function *f = code < FEAT_UFN_STATUS_COUNT ? &kFunctions[code] : nullptr;
    const u32 value = f != nullptr && f->status != nullptr ? f->status() : kFailure;
    if (value == kFailure) {
        evlog_record(FEAT_UFN_EVLOG_STATUS, SYS_HERE(), code, 0);
        return;
    }
    if (value == kNoAnswer) {
        return;
    }
    const u8 platform = board_local_platform();
    TaskMessage *m = uimsg_heap_new(uimsg_1c5a::ID, uimsg_1c5a::BYTES, platform, 0, platform,
                                    board_local_sub_id());
    u8 *b = reinterpret_cast<u8 *>(m);
    be32_put(b + uimsg_1c5a::CODE, code);
    be32_put(b + uimsg_1c5a::VALUE, value);
    msg_send(TASK_PERS, uimsg_1c5a::ID, m);
}

void feat_ufn_route(const TaskMessage *request) {
    const u32 action = uimsg_u32(request, FEAT_UFN_REQ_ACTION);
    switch (action) {
    case FEAT_UFN_PRESS:
    case FEAT_UFN_KEY_EVENT:
        feat_ufn_press(request);
        return;
    case FEAT_UFN_RELEASE:
        feat_ufn_release(request);
        return;
    case FEAT_UFN_NOP:
        feat_ufn_action5(request);
        return;
    default:
        evlog_record(FEAT_UFN_EVLOG_ACTION, SYS_HERE(), uimsg_u32(request, FEAT_UFN_REQ_CODE),
                     action);
        return;
    }
}

// Function 4: held, the tone squelch is released to listen without it; let go, it engages again.
void feat_ufn4_press(void) { systab_post_tonesq_release(); }
void feat_ufn4_release(void) { systab_post_tonesq_engage(); }
