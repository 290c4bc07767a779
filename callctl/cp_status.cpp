// callctl/cp_status.cpp
#include "callctl/cp_status.h"

#include <cstdio>

#include "callctl/chan_ctx.h"
#include "callctl/cp_chanstate.h"
#include "callctl/cp_reg.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

u8 g_sites_on;
u8 g_site_on;
u8 g_reg_on;
CpStatusOps g_none{};
const CpStatusOps *g_ops = &g_none;

constexpr u8 STATUS_IDENT = '~';

void post_flag(u8 flag, void (*store)(void *payload)) {
    auto *p = static_cast<u8 *>(msg_alloc_call(TASK_CP, store, 1));
    *p = flag;
    msg_post(TASK_CP);
}

u32 now_ms(void) { return static_cast<u32>(sys_time_ms()); }

bool interface_open(void) { return g_ops->sci_open != nullptr && g_ops->sci_open() != 0; }

void send(const char *text, int n) {
    if (n <= 0 || g_ops->send_frame == nullptr) {
        return;
    }
    if (n >= static_cast<int>(CP_STATUS_TEXT_MAX)) {
        n = static_cast<int>(CP_STATUS_TEXT_MAX) - 1;
    }
    g_ops->send_frame(STATUS_IDENT, static_cast<u16>(n), reinterpret_cast<const u8 *>(text));
}

void prompt(void) {
    if (g_ops->send_prompt != nullptr) {
        g_ops->send_prompt();
    }
}

template <typename T>
T read(T (*op)(void)) {
    return op != nullptr ? op() : T{};
}

void build_sites(void *) {
    if (g_sites_on == 0 || !interface_open()) {
        return;
    }
    char text[CP_STATUS_TEXT_MAX];
    u32 wacn = 0;
    u16 system_id = 0;
    if (g_ops->home_system != nullptr) {
        g_ops->home_system(&wacn, &system_id);
    }
    send(text, std::snprintf(text, sizeof text, "S%08lxW%05lxS%03hx", static_cast<unsigned long>(now_ms()),
                             static_cast<unsigned long>(wacn & 0xFFFFFu),
                             static_cast<unsigned short>(system_id & 0xFFFu)));
    const u32 count = read(g_ops->site_count);
    for (u32 i = 0; i < count && g_ops->site_entry != nullptr; ++i) {
        CpStatusSite s{};
        if (g_ops->site_entry(i, &s) == 0) {
            continue;
        }
        if (s.valid == 0) {
            s.status = 9999;
            s.r = 8;
            s.a = 8;
            s.v = 0;
        }
        send(text, std::snprintf(text, sizeof text, "sI%02hhx%02hhxF%09luP%dT%dS%04huD%dR%dA%dV%d", s.rfss_id,
                                 s.site_id, static_cast<unsigned long>(s.frequency), s.p, s.t,
                                 static_cast<unsigned short>(s.status), 0, s.r, s.a, s.v));
    }
    prompt();
}

void build_site(void *) {
    if (g_site_on == 0 || !interface_open()) {
        return;
    }
    char text[CP_STATUS_TEXT_MAX];
    int n;
    if (read(g_ops->site_status_valid) == 0) {
        n = std::snprintf(text, sizeof text, "c%08lxI0000L00C00S0N000A0", static_cast<unsigned long>(now_ms()));
    } else {
        n = std::snprintf(text, sizeof text, "c%08lxI%02hhx%02hhxL%02hhxC%02hhxS%huN%03hxA%d",
                          static_cast<unsigned long>(now_ms()), read(g_ops->site_rfss), read(g_ops->site_id),
                          read(g_ops->site_lra), read(g_ops->site_class),
                          static_cast<unsigned short>(read(g_ops->dsp_metric_c)),
                          static_cast<unsigned short>(cp_chanstate_get()->site_nac & 0xFFFu),
                          read(g_ops->site_active_net) != 0 ? 1 : 0);
    }
    send(text, n);
    prompt();
}

void build_reg(void *) {
    if (g_reg_on == 0 || !interface_open()) {
        return;
    }
    char text[CP_STATUS_TEXT_MAX];
    const P25GroupAddress group = cp_reg_get_affiliation();
    send(text, std::snprintf(text, sizeof text, "r%08lxU%06lxG%04hxA%04hx", static_cast<unsigned long>(now_ms()),
                             static_cast<unsigned long>(cp_reg_get_unit() & 0xFFFFFFu),
                             static_cast<unsigned short>(group.talkgroup),
                             static_cast<unsigned short>(cp_reg_get_announcement())));
    prompt();
}

}  // namespace

void cp_status_set_ops(const CpStatusOps *ops) { g_ops = ops != nullptr ? ops : &g_none; }

void cp_status_enable_sites(u8 flag) {
    post_flag(flag, [](void *p) { g_sites_on = *static_cast<u8 *>(p) != 0 ? 1 : 0; });
}
void cp_status_enable_site(u8 flag) {
    post_flag(flag, [](void *p) { g_site_on = *static_cast<u8 *>(p) != 0 ? 1 : 0; });
}
void cp_status_enable_reg(u8 flag) {
    post_flag(flag, [](void *p) { g_reg_on = *static_cast<u8 *>(p) != 0 ? 1 : 0; });
}

void cp_status_post_sites(void) { msg_post_call(TASK_CP, [](void *) { build_sites(nullptr); }); }
void cp_status_post_site(void) { msg_post_call(TASK_CP, [](void *) { build_site(nullptr); }); }
void cp_status_post_reg(void) { msg_post_call(TASK_CP, [](void *) { build_reg(nullptr); }); }

void cp_status_reset_for_tests(void) {
    g_sites_on = 0;
    g_site_on = 0;
    g_reg_on = 0;
    g_ops = &g_none;
}
