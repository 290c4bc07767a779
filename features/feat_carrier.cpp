// features/feat_carrier.cpp
#include "features/feat_carrier.h"

#include "hooks/evlog.h"
#include "hooks/fatal.h"

namespace {
u32 g_requests_marked = 0;
}  // namespace

// The acknowledged request sender carries no command relay: its carrier is refused at once. The
// result says the carrier closed with no end command owed (nothing reached call control), so the
// relay drops what waits and reports the refusal to the requesting node.
void feat_appc_open_carrier(CarrierResultFn result, const CarrierCallbacks *, u8 node, u8 sub,
                            u16 argument, u8 option) {
    evlog_record_input(FEAT_APPC_EVLOG_NO_CARRIER, SYS_HERE(), argument, option);
    if (result != nullptr) {
        const CarrierResult r{1, FEAT_APPC_CARRIER_REFUSED, node, sub, 0};
        result(&r);
    }
}

void feat_sm16_mark_request(void) { ++g_requests_marked; }

u32 feat_sm16_requests_marked(void) { return g_requests_marked; }
