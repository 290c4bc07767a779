// tests/keys/kmm_sap_stub.h: key management's SAP transport (kind 2) opened for tests of the
// session and its messages, with the packet-data layer's SAP registrations stood in: every
// registration is granted, and nothing is registered anywhere.
#pragma once
#include "keys/kmm_transport.h"

inline u8 kmm_test_open_sap(void) {
    static const KmmNetOps kOps{nullptr, nullptr, [](u32) { return u32{1}; }, [](u32) {}};
    kmm_transport_set_net_ops(&kOps);
    return kmm_transport_open(KMM_TRANSPORT_SAP, 0);
}
