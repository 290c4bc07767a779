// p25sig/pdata/pdch_chan.cpp: the trunked data channel machine, the data page responder, the
// site's data-service state and their signalling subscriptions.
#include "p25sig/pdata/pdch_conn.h"

// MINIMAL BODY until the trunked data channel machine is built: no request is taken.
u32 pdch_chan_request(const PdchDataChannelRequest *) { return 0; }
// MINIMAL BODY until the trunked data channel machine is built: nothing runs.
void pdch_chan_stop(void) {}
// MINIMAL BODY until the site's data-service state is built: no system service broadcast has
// offered data service.
u8 pdch_data_service_available(void) { return 0; }
// MINIMAL BODY until the signalling subscriptions are built: none are made.
void pdch_sig_init(void) {}
// MINIMAL BODY until the signalling subscriptions are built: nothing to undo.
void pdch_sig_teardown(void) {}
