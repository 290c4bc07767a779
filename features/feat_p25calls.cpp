// features/feat_p25calls.cpp
#include "features/feat_p25calls.h"

#include "features/feat_emerg.h"
#include "features/feat_emerg_proc.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"

// No radio feature refuses group calls: the emergency and the receive modes leave them alone.
u32 feat_group_call_blocked(void) { return 0; }
// The radio features keep no active-mode bits of their own, so there is nothing to withdraw.
void feat_clear_mode(u32) {}
// The P25 network leaves the emergency to the channel's own signalling: while the start waits
// for its service request, the emergency goes on on its target as if the network had granted it
// there (the profile is applied and the alarm cycle runs); at any other step nothing is due.
void feat_emerg_conventional_alarm(void) {
    if (feat_emerg_proc_step() != 9) {
        evlog_record(FEAT_EMERG_EVLOG_STEP, SYS_HERE(), feat_emerg_proc_step(), 9);
        return;
    }
    FeatEmergServiceClient client{};
    client.target_channel = feat_emerg_record()->target_channel;
    feat_emerg_service_granted(&client);
}
// The P25 emergency call request failed: the emergency's start ends as a service request that
// was not granted (status 4 for an alarm; a call is restarted by the controller).
void feat_emerg_alarm_failed(void) { feat_emerg_proc_fail(0); }
