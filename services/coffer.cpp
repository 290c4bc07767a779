// services/coffer.cpp
#include "services/coffer.h"

#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"

namespace {

u32 net_field(u32 id, u16 network, u8 width) {
    if (!db_initialised() || !db_is_open(1) || !db_has_instance(nullptr, id, network)) {
        return 0;
    }
    return db_read_field(nullptr, id, network, 0, width, false, false);
}

}  // namespace

u32 coffer_needs_data_access(const NetOffer *o) {
    if (o == nullptr || !db_initialised() || !db_is_open(1) || cfg_network_type(o->network) == 3 ||
        net_field(0x11522, o->network, 16) == 0 || o->option_word != 1) {
        return 0;
    }
    switch (o->subtype) {
    case 4: return 1;
    case 3: return net_field(0x11516, o->network, 8) != 0 ? 1 : 0;
    case 0:
        if (o->service_option == 1) {
            return net_field(0x11514, o->network, 8) != 0 ? 1 : 0;
        }
        return o->service_option == 2 && net_field(0x11515, o->network, 8) != 0 ? 1 : 0;
    default: return 0;
    }
}

// MINIMAL BODY until the call offers are built: no offer is ever open.
u32 coffer_offered_kind5(void) { return 0; }
// MINIMAL BODY until the call offers are built: the offer is dropped at once.
void coffer_submit(ServiceProcedure *procedure) { sproc_free(procedure); }
// MINIMAL BODY until the call offers are built: idle.
u32 coffer_state(void) { return 0; }
// MINIMAL BODY until the call offers are built: there is no offer to leave.
u32 coffer_leave(u32) { return 0; }
// MINIMAL BODY until the call offers are built: there is no offer to leave.
void coffer_slot4_leave(void) {}
// MINIMAL BODY until the call offers are built: no run is asked for, so none ends.
void coffer_on_result(const TaskMessage *) {}
// MINIMAL BODY until the call offers are built: nothing is kept.
void coffer_reset(void) {}
