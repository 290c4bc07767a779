// net/dclient_link.cpp
#include "net/dclient_link.h"

#include "otap/transfer/otap_entity.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "sockets/hostlink_netif.h"

namespace {
constexpr u32 kDb = 1;

u32 read_or(u32 id, u32 fallback) {
    if (!db_is_open(kDb) || !db_has_instance(nullptr, id, 0) ||
        db_field_element_count(nullptr, id, 0) == 0) {
        return fallback;
    }
    return db_read_field(nullptr, id, 0, 0, 32, false, false);
}
}  // namespace

u32 dclient_rate_of_code(u32 code) {
    static const u32 kRates[] = {2400,  4800,  9600,  14400, 19200, 28800,
                                 115200, 38400, 56000, 230400, 460800};
    return code >= 1 && code <= 11 ? kRates[code - 1] : 1200;
}

void dclient_offer_bearer(u32 local_address, bool up, u32 rate_code, u16 bearer) {
    if (!up) {
        otap_post_bearer_down(local_address);
        return;
    }
    OtapBearerDesc desc{};
    desc.link_kind = 0;
    desc.mtu = DCLIENT_OTAP_MTU;
    desc.link_rate = dclient_rate_of_code(rate_code);
    desc.metric = DCLIENT_OTAP_METRIC;
    desc.profile = bearer;
    otap_post_bearer_up(local_address, &desc);
}

void dclient_link_status(u32 local_address, bool up) {
    if (read_or(DCLIENT_FIELD_OFFER_OTAP, 0) == 0) {
        return;
    }
    dclient_offer_bearer(local_address, up, read_or(DCLIENT_FIELD_RATE_CODE, 0),
                         static_cast<u16>(read_or(DCLIENT_FIELD_OTAP_BEARER, 0)));
}

void dclient_host_link_up(void) { dclient_link_status(hostlink_local_address(), true); }
