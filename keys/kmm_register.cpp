// keys/kmm_register.cpp: registration and message keys.
#include "keys/kmm_register.h"

#include "BaseLibrary/bytebuffer.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "keys/keystore.h"
#include "keys/kmm_frame.h"
#include "keys/kmm_rsi.h"
#include "keys/kmm_session.h"
#include "keys/kmm_transport.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

struct Settings {
    u16 registration;
    u16 deregistration;
};
struct MessageKeys {
    u16 rx_key_ref;
    u8 rx_keyset;
    u16 answer_key_ref;
    u8 answer_keyset;
};
Settings g_settings;
MessageKeys g_keys;
u8 g_flags;

// The transport the message arrived on is local and up.
bool arrived_local(void) { return kmm_transport_is_local() != 0; }

bool travels_in_clear(u8 id) {
    switch (id) {
    case 0x01:
    case 0x0C:
    case 0x16:
    case 0x31: return true;
    case 0x28:
    case 0x2A: return kmm_rx_mac_bits() != KMM_MAC_NONE;  // the MAC check verifies it
    default: return false;
    }
}

// The answer key, else any message key (kind 5); null when there is none.
const KeyRecord *look_up(bool fallback) {
    const KeyRecord *k = nullptr;
    if (g_keys.answer_key_ref != 0 &&
        keystore_find_key(&k, g_keys.answer_key_ref, g_keys.answer_keyset, KEY_LOOKUP_TRAFFIC,
                          KEYSET_STATE_ANY)) {
        return k;
    }
    if (fallback &&
        keystore_find_key(&k, KEYSTORE_SLN_ANY, 0, KEY_LOOKUP_TRAFFIC, KEYSET_STATE_ANY)) {
        return k;
    }
    return nullptr;
}

void queue_request(u8 id) {
    const KmmTxRequest r{id, 0, 0, 0};
    if (kmm_queue_job(kmm_session_unsolicited_job, &r, sizeof r) == 0) {
        evlog_record(KMM_REG_EVLOG_REFUSED, SYS_HERE(), id, 0);
    }
}

}  // namespace

void kmm_load_registration_settings(u16 profile) {
    if (profile == KMM_PROFILE_NONE) {
        g_settings = {};
        return;
    }
    if (!db_is_open(1)) {
        fatal(0, profile, SYS_HERE());  // a bearer opens only with the configuration open
    }
    g_settings.registration =
        static_cast<u16>(db_read_field(nullptr, KMM_FIELD_REGISTRATION, profile, 0, 16, false, false));
    g_settings.deregistration =
        static_cast<u16>(db_read_field(nullptr, KMM_FIELD_DEREGISTRATION, profile, 0, 16, false, false));
}

void kmm_get_registration_settings(u16 *out) {
    out[0] = g_settings.deregistration;
    out[1] = g_settings.registration;
}

void kmm_request_registration(void) {
    if (g_settings.registration != 0) {
        queue_request(0x25);
    }
}

u8 kmm_request_deregistration(void) {
    if (g_settings.deregistration == 0) {
        return 0;
    }
    queue_request(0x23);
    return 1;
}

bool kmm_check_rx_message_key(u8 message_id, const KeyRecord *key) {
    if (message_id == 0x20) {
        g_keys.answer_key_ref = KEYSTORE_SLN_TEMP_KEY;
        g_keys.answer_keyset = 0;
        return true;
    }
    const bool required = !travels_in_clear(message_id) && !arrived_local();
    if (key == nullptr && required) {
        return false;
    }
    u8 keyset = 0, algid = 0;
    u16 sln = 0, key_id = 0;
    keystore_get_key_ids(key, &keyset, &algid, &sln, &key_id);
    g_keys.rx_key_ref = key != nullptr ? sln : 0;
    g_keys.rx_keyset = key != nullptr ? keyset : 0;
    if (key != nullptr) {
        g_keys.answer_key_ref = g_keys.rx_key_ref;
        g_keys.answer_keyset = g_keys.rx_keyset;
    }
    return true;
}

bool kmm_select_tx_message_key(u8 message_id, const KeyRecord **key) {
    *key = nullptr;
    if (arrived_local()) {
        return true;
    }
    switch (message_id) {
    case 0x22:
    case 0x23:
    case 0x25:
    case 0x27:
    case 0x29:
    case 0x2B:
    case 0x31: return true;
    case 0x09:
    case 0x0B: *key = look_up(false); return true;
    case 0x02:
    case 0x17:
        if (g_keys.rx_key_ref == 0) {
            return true;
        }
        *key = look_up(true);
        return *key != nullptr;
    case 0x0C:
        if (kmm_tx_response_kind() == 0x80 || g_keys.rx_key_ref == 0) {
            return true;
        }
        *key = look_up(true);
        return true;
    case 0x1D: *key = look_up(true); return *key != nullptr || kmm_rx_message_id() == 0x08;
    default: *key = look_up(true); return *key != nullptr;
    }
}

void kmm_registration_init(u8) {
    g_flags = 0;
    const KeyRecord *k = nullptr;
    if (!keystore_find_key(&k, KEYSTORE_SLN_ANY, 0, KEY_KIND_KEK, KEYSET_STATE_ANY)) {
        g_flags |= KMM_REG_FLAG_NO_KEK;
    }
}

void kmm_write_registration_flags(ByteBuffer *cursor) {
    if (cursor == nullptr || bbuf_write(cursor, &g_flags, 1) != 1) {
        evlog_record(KMM_REG_EVLOG_WRITE, SYS_HERE(), 1, 0);
    }
}

void kmm_build_registration_body(void) {
    ByteBuffer *b = kmm_session_tx_body();
    kmm_write_registration_flags(b);
    const u32 rsi = kmm_read_rsi(RSI_CLASS_KMF);
    const u8 bytes[3] = {static_cast<u8>(rsi >> 16), static_cast<u8>(rsi >> 8), static_cast<u8>(rsi)};
    if (b == nullptr || bbuf_write(b, bytes, 3) != 3) {
        evlog_record(KMM_REG_EVLOG_WRITE, SYS_HERE(), 2, 0);
    }
    kmm_session_unsolicited_built();
}

void kmm_register_reset_for_tests(void) {
    g_settings = {};
    g_keys = {};
    g_flags = 0;
}
