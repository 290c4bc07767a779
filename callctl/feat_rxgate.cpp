// callctl/feat_rxgate.cpp
#include "callctl/feat_rxgate.h"

// MINIMAL BODY until callctl/ is built: there is no receive-audio gate, so no client is ever
// called.
void feat_rxgate_post_client(const FeatRxGateClientFn *client) { (void)client; }
