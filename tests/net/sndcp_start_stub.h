// tests/net/sndcp_start_stub.h: SNDCP started for a test in the PERS task: the SAP registry empty,
// a channel access installed (by default one that registers SNDCP and takes every request
// silently) and SNDCP's start-up run, so that clients can register.
#pragma once
#include "net/pdnet_sap.h"
#include "net/sndcp_chan.h"
#include "net/sndcp_provider.h"

inline const SndcpChanAccessOps kSndcpQuietAccess{
    .open =
        [](u8 *slot) {
            *slot = 1;
            return u8{1};
        },
    .close = [](u8) {},
    .request = [](u8, u32, u8, u8, u8) {},
    .release = [](u8, u32) {},
    .answer = [](u8) {},
    .control = [](u8, u32, u32, u8, u8, u8) {},
    .dac = [](u8, u32, u16) {},
    .nsapi_answer = [](u8, u32, u32) {},
    .group_encrypted = [] { return u8{0}; },
};

inline void sndcp_test_start(const SndcpChanAccessOps *access = &kSndcpQuietAccess) {
    pdnet_sap_reset_for_tests();
    sndcp_chan_set_access_ops(access);
    sndcp_start();
}
