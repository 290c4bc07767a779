// p25sig/services/svc_extfn.cpp
#include "p25sig/services/svc_extfn.h"

#include <cstring>

#include "callctl/chan_ctx.h"
#include "features/feat_flags.h"
#include "features/feat_inhibit.h"
#include "features/feat_power.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "keys/kmm_inhibit.h"
#include "p25sig/requests/treq.h"
#include "p25sig/requests/treq_build.h"
#include "runtime/bootargs.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

constexpr u8 KEY_EXTFN = 0x24;

const TreqAppOps &app(void) { return treq_app_ops(); }

struct Module {
    u16 user;
    u32 sequence;
    ServiceCallback callback;
};
Module g_extfn{};
Module g_check{};
u32 g_check_target = 0;
u8 g_check_progress = 2;  // 0 answering, 1 own check sent, 2 done

struct Accept {
    u8 inhibit;
    u8 uninhibit;
    u8 inhibit_alt;
    u8 uninhibit_alt;
};
Accept g_accept{};
u32 g_cp_values[2] = {0, 0};  // 0x182F's and 0x182E's
bool (*g_listed_for_tests)(u32 unit) = nullptr;
Timer *g_restart = nullptr;

void answer(ServiceCallback callback, int result) {
    if (callback != nullptr) {
        callback(result);
    }
}

void declare_done(Module &m) {
    if (m.sequence != 0) {
        mfr_post_request_done(&m.sequence);
        m.sequence = 0;
    }
}

void extfn_on_request_result(const RequestResult *r) {
    if (r == nullptr || r->sequence == 0 || r->sequence != g_extfn.sequence) {
        return;
    }
    if (r->result != TREQ_RESULT_TRANSMITTED) {
        declare_done(g_extfn);
        answer(g_extfn.callback, SVC_RESULT_FAILED);
    }
}

void check_on_request_result(const RequestResult *r) {
    if (r == nullptr || r->sequence == 0 || r->sequence != g_check.sequence) {
        return;
    }
    if (r->result != TREQ_RESULT_TRANSMITTED) {
        declare_done(g_check);
        g_check_progress = 2;
        answer(g_check.callback, SVC_RESULT_FAILED);
        return;
    }
    if (g_check_progress == 0) {
        g_check.sequence = 0;  // our answer went
        g_check_progress = 2;
    }
}

bool on_list(u32 unit) {
    if (g_listed_for_tests != nullptr) {
        return g_listed_for_tests(unit);
    }
    if (!db_is_open(1)) {
        return false;
    }
    const u32 list = svc_cfg_value(SVC_FIELD_AUTH_LIST_ID, chan_get_network_index());
    // The records are sorted by their list id: the range of this list, end exclusive.
    if (!db_has_instance(nullptr, SVC_FIELD_AUTH_KEY, 0)) {
        return false;
    }
    u16 first = 0;
    u16 last = db_record_count(nullptr, SVC_AUTH_RECORD);
    if (!db_find_range(nullptr, SVC_FIELD_AUTH_KEY, list, &first, &last)) {
        return false;
    }
    for (u32 i = first; i < last; ++i) {
        if (svc_cfg_value(SVC_FIELD_AUTH_UNIT, static_cast<u16>(i)) == unit) {
            return true;
        }
    }
    return false;
}

void post_cp(MessageId id, u32 value) {
    alignas(8) u8 b[16] = {};
    auto *m = reinterpret_cast<TaskMessage *>(b);
    *m = TaskMessage{16, id, MSG_KIND_INLINE};
    const u32 selector = SVC_CP_INHIBIT_SELECTOR;
    std::memcpy(b + 8, &selector, 4);
    std::memcpy(b + 12, &value, 4);
    msg_send_copy(TASK_CP, m);
}

// The key-management hand-over: one command in the alternate form, as if received.
SignallingMessage key_management_form(u32 target, u8 operand, u32 argument) {
    SignallingMessage m{};
    m.key = KEY_EXTFN;
    m.address = target & 0xFFFFFF;
    m.payload.ext_function.function = operand;
    m.payload.ext_function.argument = argument & 0xFFFFFF;
    m.payload.ext_function.alternate = 1;
    return m;
}
void from_key_management(u32 target, u8 operand, u32 argument) {
    const SignallingMessage m = key_management_form(target, operand, argument);
    sig_post_local_message(&m);
}
u32 own_unit_id(void) { return cp_chanstate_snapshot()->own_unit_id & 0xFFFFFF; }
bool refuses_key_management(u32 target, u8 operand, u32 argument) {
    return svc_extfn_refuses_key_management(target, operand, argument) != 0;
}
constexpr KmmInhibitOps kKmmOps = {own_unit_id, chan_get_network_index, from_key_management,
                                   refuses_key_management};

void restart_expired(void) {
    msg_post_call(TASK_PERS, [](void *) { feat_request_shutdown(); });
}

enum Verdict : u8 { OBEY = 0, NOT_OWN = 1, REFUSE = 2 };

// Whether an inhibit or uninhibit is obeyed, by the network's flags as they are now.
Verdict judge(const SignallingMessage *m, u16 function) {
    const SigExtFunction &f = m->payload.ext_function;
    svc_extfn_load_config(chan_get_network_index());
    const bool alternate = f.alternate != 0;
    if (alternate && m->address != app().working_unit_id()) {
        return NOT_OWN;
    }
    bool accepted = function == SVC_FN_INHIBIT
                        ? (alternate ? g_accept.inhibit_alt : g_accept.inhibit) != 0
                        : (alternate ? g_accept.uninhibit_alt : g_accept.uninhibit) != 0;
    // Key management ends a permanent inhibit only on a test bench.
    if (alternate && function == SVC_FN_UNINHIBIT && feat_inhibit_permanent() &&
        sys_boot_mode_char() != '%') {
        accepted = false;
    }
    if (!accepted || svc_extfn_authorized(f.argument, f.site.system_id, f.site.wacn, function) == 0) {
        return REFUSE;
    }
    return OBEY;
}

void obey(const SignallingMessage *m, u16 function) {
    const SigExtFunction &f = m->payload.ext_function;
    switch (judge(m, function)) {
    case NOT_OWN: evlog_record(SVC_EVLOG_EXTFN_NOT_OWN, SYS_HERE(), m->address, 0); return;
    case REFUSE:
        evlog_record_input(SVC_EVLOG_EXTFN_REFUSED, SYS_HERE(), function, f.argument);
        return;
    case OBEY: break;
    }
    evlog_record(SVC_EVLOG_EXTFN_ACCEPTED, SYS_HERE(), function, f.argument);
    const SvcAppOps &ops = svc_app_ops();
    if (function == SVC_FN_UNINHIBIT) {
        if (feat_inhibit_active()) {
            feat_inhibit_set(FEAT_INHIBIT_NORMAL, FEAT_INHIBIT_SOURCE_SIGNALLING);
            feat_post_ui_notice(0, 0, 2, 2, 2);
            g_cp_values[0] = 0;
            g_cp_values[1] = 0;
            if (g_restart == nullptr) {
                g_restart = tmr_create_callback(restart_expired);
            }
            tmr_start(g_restart, SVC_UNINHIBIT_RESTART_MS);
        } else if (app().trunk_link_ready() != 0 && svc_app_ops().registration_needed != nullptr &&
                   svc_app_ops().registration_needed() == 0 && ops.reselect_group != nullptr) {
            ops.reselect_group(SVC_UNINHIBIT_RESTART_MS);
        }
    } else {
        if (ops.reselect_group != nullptr) {
            ops.reselect_group(SVC_INHIBIT_RESELECT_MS);
        }
        feat_inhibit_set(FEAT_INHIBIT_PERMANENT, FEAT_INHIBIT_SOURCE_SIGNALLING);
        feat_post_ui_notice(0, 0, 2, 1, 1);
        g_cp_values[0] = 0;
        g_cp_values[1] = 1;
        post_cp(SVC_MSG_CP_INHIBIT_B, g_cp_values[0]);
        post_cp(SVC_MSG_CP_INHIBIT_A, g_cp_values[1]);
    }
    const P25Address commander{f.argument, f.site.system_id, f.site.wacn};
    treq_send_ext_function(commander,
                           function == SVC_FN_INHIBIT ? SVC_FN_INHIBIT_ANSWER : SVC_FN_UNINHIBIT_ANSWER,
                           extfn_on_request_result, 0, 8);
}

}  // namespace

void svc_extfn_register(void) {
    if (g_extfn.user == 0) {
        g_extfn.user = sig_alloc_user();
    }
    if (g_check.user == 0) {
        g_check.user = sig_alloc_user();
    }
    sig_register_handler(sig_forward_to_pers<svc_extfn_on_message>, KEY_EXTFN, g_extfn.user);
    kmm_inhibit_set_ops(&kKmmOps);
}

void sig_post_local_message(const SignallingMessage *message) {
    if (message == nullptr || message->key != KEY_EXTFN) {
        return;
    }
    void *p = msg_alloc_call(TASK_PERS, [](void *payload) {
        svc_extfn_on_message(static_cast<const SignallingMessage *>(payload));
    }, sizeof(SignallingMessage));
    std::memcpy(p, message, sizeof(SignallingMessage));
    msg_post(TASK_PERS);
}

void svc_extfn_load_config(u16 instance) {
    const u16 network = chan_get_network_index();
    g_accept.inhibit = svc_cfg_value(SVC_FIELD_INHIBIT_ACCEPT, instance) != 0 ? 1 : 0;
    g_accept.uninhibit = svc_cfg_value(SVC_FIELD_UNINHIBIT_ACCEPT, instance) != 0 ? 1 : 0;
    g_accept.inhibit_alt = svc_cfg_value(SVC_FIELD_INHIBIT_ACCEPT_ALT, network) != 0 ? 1 : 0;
    g_accept.uninhibit_alt = svc_cfg_value(SVC_FIELD_UNINHIBIT_ACCEPT_ALT, network) != 0 ? 1 : 0;
    kmm_inhibit_load_settings();
}

u32 svc_extfn_refuses_key_management(u32 target, u8 operand, u32 argument) {
    if (operand != SVC_FN_INHIBIT && operand != SVC_FN_UNINHIBIT) {
        return 1;
    }
    const SignallingMessage m = key_management_form(target, operand, argument);
    return judge(&m, operand) != OBEY ? 1 : 0;
}

u32 svc_extfn_authorized(u32 unit, u16 system_id, u32 wacn, u32 function) {
    const u16 network = chan_get_network_index();
    const u32 policy = svc_cfg_value(SVC_FIELD_AUTH_POLICY, network);
    if (policy > 1) {
        return 0;  // the network refuses every command
    }
    // An inhibit that erases every key needs the list even where every unit may command.
    const bool erasing = function == SVC_FN_INHIBIT &&
                         svc_cfg_value(SVC_FIELD_ERASE_ON_INHIBIT, 0) != 0;
    if (policy == 0 && !erasing) {
        return 1;
    }
    if ((system_id != 0 && system_id != chan_get_system_id()) || (wacn != 0 && wacn != chan_get_wacn())) {
        return 0;
    }
    return on_list(unit) ? 1 : 0;
}

void svc_extfn_on_message(const SignallingMessage *m) {
    if (m == nullptr) {
        return;
    }
    const SigExtFunction &f = m->payload.ext_function;
    const u16 function = static_cast<u16>(f.function);
    switch (function) {
    case SVC_FN_INHIBIT:
    case SVC_FN_UNINHIBIT: obey(m, function); return;
    case SVC_FN_INHIBIT_ANSWER:
    case SVC_FN_UNINHIBIT_ANSWER:
        if (g_extfn.sequence != 0) {
            declare_done(g_extfn);
            answer(g_extfn.callback, SVC_RESULT_OK);
        }
        return;
    case SVC_FN_CHECK:
        if (m->address == app().working_unit_id() &&
            svc_net_flag_enabled(SVC_FIELD_CHECK_ANSWER) != 0) {
            evlog_record(SVC_EVLOG_CHECK_ANSWERED, SYS_HERE(), f.argument, 0);
            g_check_progress = 0;
            g_check.sequence = treq_send_ext_function(P25Address{f.argument, f.site.system_id, f.site.wacn},
                                                      SVC_FN_CHECK_ANSWER, check_on_request_result, 0, 8);
        }
        return;
    case SVC_FN_CHECK_ANSWER:
        if (g_check_progress == 1 && g_check.sequence != 0 && f.argument == g_check_target &&
            app().trunk_link_ready() == 0) {
            declare_done(g_check);
            g_check_progress = 2;
            answer(g_check.callback, SVC_RESULT_OK);
        }
        return;
    default: return;
    }
}

void svc_send_inhibit(u32 target_unit, ServiceCallback callback) {
    g_extfn.callback = callback;
    if (svc_is_enabled(SVC_RADIO_INHIBIT) == 0) {
        answer(callback, SVC_RESULT_UNAVAILABLE);
        return;
    }
    declare_done(g_extfn);
    g_extfn.sequence = treq_send_ext_function_cmd(target_unit, SVC_FN_INHIBIT, extfn_on_request_result, 1, 20);
}

void svc_send_uninhibit(u32 target_unit, ServiceCallback callback) {
    g_extfn.callback = callback;
    if (svc_is_enabled(SVC_RADIO_UNINHIBIT) == 0) {
        answer(callback, SVC_RESULT_UNAVAILABLE);
        return;
    }
    declare_done(g_extfn);
    g_extfn.sequence =
        treq_send_ext_function_cmd(target_unit, SVC_FN_UNINHIBIT, extfn_on_request_result, 1, 20);
}

void svc_send_radio_check(u32 target_unit, ServiceCallback callback) {
    g_check.callback = callback;
    if (svc_is_enabled(SVC_RADIO_CHECK) == 0) {
        answer(callback, SVC_RESULT_UNAVAILABLE);
        return;
    }
    declare_done(g_check);
    g_check_target = target_unit;
    g_check.sequence = treq_send_ext_function_cmd(target_unit, SVC_FN_CHECK, check_on_request_result, 1, 20);
    g_check_progress = 1;
}

void svc_extfn_done(void) { declare_done(g_extfn); }

void svc_check_done(void) {
    declare_done(g_check);
    g_check_progress = 2;
}

void svc_extfn_set_list_for_tests(bool (*listed)(u32 unit)) { g_listed_for_tests = listed; }

void svc_extfn_reset_for_tests(void) {
    svc_extfn_done();
    svc_check_done();
    g_extfn = Module{};
    g_check = Module{};
    g_check_target = 0;
    g_accept = Accept{};
    g_listed_for_tests = nullptr;
    if (g_restart != nullptr) {
        tmr_delete(&g_restart);
    }
}
