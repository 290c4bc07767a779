// tests/system/class4_config.h: the default configuration with network 0 (analogue) carrying
// signalling class 4 with MDC-1200 on, its profile giving the pre- and post-delay and the
// radio's own MDC unit id; and the selection of channel 0 (that network) from the booted radio's
// home channel.
#pragma once
#include <cstring>
#include <string>

#include "callctl/chan_record.h"
#include "callctl/cp_chansel.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sim/codeplug/codeplug.h"

namespace class4 {

constexpr u16 kOwnUnit = 1234;

// Empty when the default configuration's network 0 or MDC profile moved.
inline std::string configuration() {
    std::string cfg = codeplug::default_text();
    const size_t net = cfg.find("record 21 ");
    const size_t inst = cfg.find("  instance 0\n", net);
    const size_t kind = cfg.find("    39 = 1\n", inst);
    if (net == std::string::npos || inst == std::string::npos || kind == std::string::npos) {
        return "";
    }
    cfg.replace(kind, 12, "    39 = 4\n");
    cfg.insert(inst + 13, "    7 = 1\n");
    // MDC-1200 coexists with the framed data link (field 0x11541), which the message service
    // opens at every start: without it, the link takes the tone path after each burst.
    cfg.insert(inst + 13, "    65 = 1\n");
    const std::string mdc = "    3 = 4\n\nrecord 200";
    const size_t m = cfg.find(mdc);
    if (m == std::string::npos) {
        return "";
    }
    cfg.replace(m, mdc.size(),
                "    1 = 50\n    2 = 100\n    3 = " + std::to_string(kOwnUnit) + "\n\nrecord 200");
    return cfg;
}

template <typename Done>
bool wait_until(Done done, u32 ms) {
    for (u32 t = 0; t < ms && !done(); t += KCLOCK_TICK_MS) {
        kthread_delay(1);
    }
    return done();
}

inline void select_channel_0(void *) {
    alignas(8) u8 m[12] = {};
    const TaskMessage head{12, CP_MSG_CHAN_SELECT, MSG_KIND_INLINE};
    std::memcpy(m, &head, sizeof head);
    cp_select_p25_channel(reinterpret_cast<TaskMessage *>(m));
}

// The home channel settles, then channel 0 (analogue, class 4) is selected and settles. False
// when either never settled.
inline bool to_channel_0() {
    if (!wait_until([] { return chan_manager_view_for_tests().settled != 0; }, 20'000)) {
        return false;
    }
    kthread_delay(50);
    const u32 settled = chan_manager_view_for_tests().settled;
    msg_post_call(TASK_CP, select_channel_0);
    const bool ok =
        wait_until([&] { return chan_manager_view_for_tests().settled > settled; }, 5'000);
    kthread_delay(200);
    return ok;
}

}  // namespace class4
