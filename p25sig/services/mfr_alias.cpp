// p25sig/services/mfr_alias.cpp
//
// MINIMAL BODY until the talker alias module is built (its set-up on each channel load, the
// packed alias block for the transmissions' periodic data, the received alias): only the reading
// of the own alias is here, and a trunked network stands for "trunked services usable".
#include "p25sig/services/mfr_alias.h"

#include "callctl/chan_ctx.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {
constexpr u32 F_ALIAS_TEXT = 0x1C83C;
constexpr u32 F_ALIAS_ENABLE = 0x1C83D;
constexpr u32 NET_TRUNKED = 3;
constexpr u32 ALIAS_CHARS = 8;
}  // namespace

void mfr_read_own_alias(u8 *enabled, char *text, u32 size, u32 *length) {
    *enabled = 0;
    *length = 0;
    if (size == 0) {
        return;
    }
    text[0] = '\0';
    const u16 net = chan_get_network_index();
    if (!db_is_open(1) || chan_get_network_type() == NET_TRUNKED ||
        !db_has_instance(nullptr, F_ALIAS_ENABLE, net) || !db_has_instance(nullptr, F_ALIAS_TEXT, net) ||
        db_read_field(nullptr, F_ALIAS_ENABLE, net, 0, 16, false, false) == 0) {
        return;
    }
    char alias[ALIAS_CHARS + 2] = {};
    db_read_string(nullptr, F_ALIAS_TEXT, net, sizeof alias - 1, 0, alias, false);
    u32 n = 0;
    while (n < ALIAS_CHARS && alias[n] != '\0' && n + 1 < size) {
        text[n] = alias[n];
        ++n;
    }
    text[n] = '\0';
    if (n != 0) {
        *enabled = 1;
        *length = n;
    }
}
