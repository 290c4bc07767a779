// tests/system/trunk_context.h: the booted tests select the trunked channel 2 (network 2) through
// call control's channel selection, which does not yet tell the PERS task's channel context; the
// services that read the context (the supplementary services' per-network enables, the emergency
// alarm's profile) would still see the boot channel's network. Until that selection updates the
// context, a test publishes network 2's identity of the default configuration itself (PERS task).
#pragma once
#include "callctl/chan_ctx.h"
#include "callctl/cp_chanstate.h"

inline void publish_trunked_context_for_tests(void) {
    ChannelContext c{};
    chan_ctx_read(&c);
    c.channel = 2;
    c.network = 2;
    c.network_type = P25_NET_TRUNKED;
    c.service_kind = 2;
    c.can_run_digital = 1;
    c.mode_word = 1;
    c.loaded = 1;
    c.own = P25Address{1001, 0x123, 0xBEE00};
    chan_ctx_publish(c);
}
