// tests/services/trunked_radio_fixture.h: the call machines of the PERS task on a registered
// trunked radio (the unit-to-unit, group and interconnect call tests): the own address published
// on a trunked channel without configuration, trunking on a known site's control channel, the
// registration the site gave, and the requests the machines queue for the control channel.
// Trunking has no channel service here and refuses the traffic request.
#pragma once
#include <vector>

#include "callctl/chan_ctx.h"
#include "net/dsvc_access.h"
#include "p25sig/requests/treq.h"
#include "p25sig/trunking/trunk_link.h"
#include "p25sig/trunking/trunk_site.h"
#include "services/p25app_data.h"
#include "services/p25app_reg.h"
#include "services/p25app_slots.h"
#include "storage/config_db.h"
#include "tests/p25sig/p25sig_fixture.h"

// A request taken from the inbound queue: its opcode and payload octets.
struct SentRequest {
    u32 opcode = 0;
    std::vector<u16> octets;
};

class TrunkedRadioTest : public P25SigTest {
  protected:
    static constexpr u32 kOwn = 0x001234;
    static constexpr u16 kSys = 0x2A3;
    static constexpr u32 kWacn = 0xBEE00;

    // The tasks bound, the own address on a trunked channel, trunking on its control channel and
    // the radio registered there; reset_more runs in the PERS task with the other resets, before
    // the registration.
    void set_up_registered(TaskHandler pers, void (*reset_more)(void) = nullptr) {
        set_up_tasks(ignore, pers);
        db_init(true);  // no configuration
        ChannelContext ctx{};
        ctx.own = {kOwn, kSys, kWacn};
        ctx.network_type = 3;
        chan_ctx_publish(ctx);
        in_cp([] {
            trunk_listeners_init();
            cp_chanstate_modify()->network_type = 3;
            trunk_site_set_known_for_tests(1);
            trunk_set_link_state(TRUNK_LINK_ON_CONTROL);
            sig_set_own_id(kOwn);
        });
        in_pers([reset_more] {
            (void)cp_chanstate_snapshot();
            treq_reset_for_tests();
            dsvc_reset_for_tests();
            p25app_data_reset_for_tests();
            p25app_clear_reg_listeners();
            p25app_reg_reset_for_tests();
            if (reset_more != nullptr) {
                reset_more();
            }
            RegistrationRecord r{};
            r.status = 0x101;
            r.registration_word = 1;
            r.system_id = kSys;
            r.wacn = kWacn;
            r.assigned_unit_id = kOwn;
            r.unit_address = {kOwn, kSys, kWacn};
            p25app_post_registration(r);
        });
    }
    // The machine's reset (in the PERS task) with the slots', the data service's and the queue's,
    // then trunking's.
    void tear_down_registered(void (*machine_reset)(void)) {
        in_pers([machine_reset] {
            machine_reset();
            p25app_slots_reset_for_tests();
            dsvc_reset_for_tests();
            treq_reset_for_tests();
        });
        in_cp([] {
            trunk_link_reset_for_tests();
            trunk_site_set_known_for_tests(0);
        });
        P25SigTest::TearDown();
    }

    static void dispatch(const SignallingMessage &m) {
        in_cp([&m] { sig_dispatch_message(&m); });
    }
    // The request at the head of the inbound queue, and the queue emptied.
    static bool take_request(SentRequest *out) {
        OutboundRequest r{};
        bool any = false;
        in_pers([&] {
            any = treq_head_request_for_tests(&r);
            treq_reset_for_tests();
        });
        if (any) {
            out->opcode = r.opcode;
            out->octets.assign(r.payload, r.payload + r.length);
        }
        return any;
    }
};
