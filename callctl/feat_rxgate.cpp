// /tmp/c2/rxg.cpp
#include "callctl/feat_rxgate.h"

// MINIMAL BODY until the gate is built: every operation does the least (nothing, or 0).
RxGateAction feat_rxgate_decide(u32, const FeatRxGateInputs &, FeatRxGateState &) { return {}; }
void feat_rxgate_init(void) {}
void feat_rxgate_update(u32) {}
void feat_rxgate_reeval(void) {}
void feat_rxgate_mode9(void) {}
void feat_rxgate_mode10(void) {}
void feat_rxgate_subaud_report(u32) {}
void feat_rxgate_set_hold(const u8 *) {}
void feat_rxgate_clear_hold(void) {}
void feat_rxgate_force(u32) {}
void feat_rxgate_set_p25_flags(u8, u8) {}
u32 feat_rxgate_closed(void) { return {}; }
void feat_rxgate_add_client(FeatRxGateClientFn) {}
void feat_rxgate_remove_client(FeatRxGateClientFn) {}
void feat_rxgate_post_client(const FeatRxGateClientFn *) {}
void feat_rxgate_post_remove_client(const FeatRxGateClientFn *) {}
void feat_rxgate_profile_flag(u16, u8 *) {}
const FeatRxGateState &feat_rxgate_state(void) { static FeatRxGateState s{}; return s; }
void feat_rxgate_reset_for_test(void) {}
