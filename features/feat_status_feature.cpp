// features/feat_status_feature.cpp: the status-record and serial-command feature's handlers.
#include "features/feat_status.h"

#include "features/feat_alarm.h"
#include "features/feat_txsess.h"

// No radio feature holds status sends back, so the check never blocks.
u32 feat_status_check(void) { return 0; }

// The end of a status send (its registry slot): the transmit session's step that asked for it
// goes on; a slot the session does not wait for goes to the alarm cycle's data step.
void feat_status_done(u32 slot) {
    if (slot >= FEAT_TXS_NO_DATA) {
        return;
    }
    const u8 id = static_cast<u8>(slot);
    if (feat_txs_data_done(id) == 0) {
        (void)feat_alarm_data_done(id);
    }
}
