// p25sig/pdata/pdch_conn.cpp: the data connection stage of the packet-data access pipeline.
#include "p25sig/pdata/pdch.h"

namespace {

struct Conn {
    const PdchStageAccessOps *access;
    const PdchStageReleaseOps *release;
    u8 open;
    u8 up;
    u32 kind;
    PdchEntryParams params;
};
Conn g;

}  // namespace

void pdch_conn_reset(void) {
    g.open = 0;
    g.up = 0;
    g.kind = 0;
    g.params = PdchEntryParams{};
}
void pdch_conn_install(const PdchStageAccessOps *access, const PdchStageReleaseOps *release) {
    g.access = access;
    g.release = release;
}

// MINIMAL BODY until the data connection is built: no data access client and no signalling
// subscriptions are made.
void pdch_conn_open(void) { g.open = 1; }
// MINIMAL BODY until the data connection is built: nothing to undo.
void pdch_conn_close(void) {
    g.open = 0;
    g.up = 0;
}

// MINIMAL BODY until the data connection is built: the conventional data mode is up at once.
void pdch_conn_start(u32 kind, const PdchEntryParams *params) {
    g.kind = kind;
    g.params = *params;
    g.up = 1;
    g.access->ok();
}

// MINIMAL BODY until the data connection is built: the connection stops at once.
void pdch_conn_stop(u32, u32) {
    g.up = 0;
    g.release->done();
}

u8 pdch_conn_is_bare_link(void) {
    return g.kind == 1 && g.params.form == 0 && g.params.access.mode == PDCH_MODE_CONV_LINK &&
                   g.params.access.request_word == 0
               ? 1
               : 0;
}
// MINIMAL BODY until the data connection is built: conventional only.
u8 pdch_conn_trunked(void) { return 0; }
// MINIMAL BODY until the data connection is built: the network's field reads 0.
u8 pdch_conn_suspend_on_end(void) { return 0; }
