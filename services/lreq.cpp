// services/lreq.cpp
#include "services/lreq.h"

#include "hooks/heap.h"
#include "services/prio.h"
#include "services/sreq_toggle.h"
#include "storage/config_db.h"
#include "storage/config_get.h"

namespace {

struct Wrapper {
    LreqCallback callback;
    u32 context0;
    u32 context1;
    u32 value;
    u16 channel;
};

void wrapper_done(void *user, u32 result, u32 code) {
    auto *w = static_cast<Wrapper *>(user);
    if (w == nullptr) {
        return;
    }
    const LreqOutcome o{result, code, 1, w->context0, w->context1, w->value, w->channel};
    if (w->callback != nullptr) {
        w->callback(&o);
    }
    mem_free(w);
}

bool network_valid(u16 channel, u16 *network) {
    *network = 0xFFFF;
    return db_initialised() && db_is_open(1) && cfg_channel_network_index(channel, network) &&
           *network != 0xFFFF;
}

}  // namespace

bool sproc_request(u32 context0, u32 context1, u16 channel, const TxOpRequest *block, u32 code,
                   u32 mode, LreqProgress progress, LreqDone done, const TxOpClientOps *client,
                   void *user) {
    LocalProcedureRequest r{};
    r.block = *block;
    r.code = code;
    r.mode = mode;
    r.user = user;
    r.progress = progress;
    r.done = done;
    r.client = client;
    prio_note_request(channel, r.block.level, r.block.call_type);
    if (sproc_admit(context0, context1, channel, &r, SPROC_ORIGIN_LOCAL)) {
        return true;
    }
    if (done != nullptr) {
        done(user, 1, 9);
    }
    return false;
}

u32 lreq_class9(LreqCallback callback, u32 context0, u32 context1, u16 channel, u32 value) {
    u16 network = 0xFFFF;
    const bool valid = network_valid(channel, &network);
    if (valid && cfg_network_system_kind(network) == 6) {
        return 0;
    }
    auto *w = static_cast<Wrapper *>(mem_calloc(1, sizeof(Wrapper)));
    *w = Wrapper{callback, context0, context1, value, channel};
    if (!valid) {
        wrapper_done(w, 1, 2);
        return 1;
    }
    TxOpRequest block{};
    block.call_type = 9;
    block.entry = static_cast<u16>(value);
    block.level = static_cast<u8>(PRIO_NONE);
    block.options = sreq_channel_flagged(channel) != 0 ? 0x20 : 0;
    u32 level = PRIO_NONE;
    u32 count = 0;
    (void)prio_select_for_call(channel, &level, &count, value, PRIO_NONE, 9);
    block.level = static_cast<u8>(level);
    block.count = static_cast<u8>(count);
    (void)sproc_request(context0, context1, channel, &block, 23, 5, nullptr, wrapper_done, nullptr, w);
    return 1;
}

// MINIMAL BODY until the call notices are built: nothing is shown.
void svc_call_notice_build(const NetOffer *) {}
// MINIMAL BODY until the network's inhibit commands are built: the command is not taken.
void svc_inhibit_command(const NetOffer *) {}
