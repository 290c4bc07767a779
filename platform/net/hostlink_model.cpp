// platform/net/hostlink_model.cpp: the host link device.
// MINIMAL BODY until the device model is built: no registers, every packet dropped.
#include "platform/net/hostlink_model.h"

void hostlink_model_attach(void) {}
void hostlink_model_detach(void) {}
void hostlink_model_set_host(HostLinkSink, void *) {}
bool hostlink_model_deliver(const u8 *, size_t) { return false; }
void hostlink_model_post(const u8 *, size_t) {}
HostLinkModelCounters hostlink_model_counters(void) { return {}; }
