// keys/kmm_tables.cpp: the key-management session's tables by message id.
#include "keys/kmm_tables.h"

#include "keys/kmm_frame.h"
#include "keys/kmm_inhibit.h"
#include "keys/kmm_responders.h"
#include "keys/kmm_transport.h"
#include "keys/keystore.h"

namespace {

template <size_t N>
bool listed(const u8 (&ids)[N], u8 id) {
    for (u8 v : ids) {
        if (v == id) {
            return true;
        }
    }
    return false;
}

constexpr u8 kProcessed[] = {1, 3, 5, 8, 12, 13, 19, 22, 23, 30, 33, 36, 38, 40, 42, 160, 253};
constexpr u8 kImmediate[] = {1, 3, 12, 13, 15, 24, 26, 27, 28, 33, 40, 42, 49, 160, 253};
constexpr u8 kUnanswered[] = {23, 31, 36, 38};
constexpr u8 kNoNumber[] = {7, 12, 23, 40, 41, 42, 43, 49};
constexpr u8 kRadioInitiated[] = {35, 37, 39};
constexpr u8 kSendMode3[] = {2, 4, 6, 9, 12, 14, 22, 29, 34, 35, 37, 252};

struct Pair {
    u8 received;
    u8 answer;
};
constexpr Pair kAnswers[] = {
    {1, 2},   {3, 4},   {5, 6},   {8, 9},   {12, 12}, {13, 14},   {19, 29},   {30, 29},
    {32, 29}, {33, 34}, {40, 41}, {42, 43}, {160, 161}, {253, 252},
};

struct Responder {
    u8 id;
    KmmResponder fn;
};
constexpr Responder kResponders[] = {
    {1, kmm_handle_capabilities},
    {3, kmm_handle_change_rsi},
    {5, kmm_handle_message_5},
    {8, kmm_handle_delete_key},
    {12, kmm_handle_hello},
    {13, kmm_handle_inventory},
    {19, kmm_handle_modify_key},
    {22, kmm_handle_nak},
    {23, kmm_finish_procedure_ok},
    {30, kmm_handle_rekey},
    {32, kmm_handle_message_32},
    {33, kmm_handle_zeroize},
    {36, kmm_handle_registration_response},
    {38, kmm_handle_registration_response},
    {40, kmm_handle_suid_key},
    {42, kmm_handle_suid_key},
    {160, kmm_respond_inhibit},
    {253, kmm_handle_config_load},
};

}  // namespace

u8 kmm_screen_id(u8 message_id) {
    if (message_id == KMM_ID_SINGLE_KEY) {
        return KMM_SCREEN_SINGLE_KEY;
    }
    return listed(kProcessed, message_id) ? KMM_SCREEN_PROCESS : KMM_SCREEN_REFUSE;
}

u8 kmm_answer_id(u8 received_id) {
    for (const Pair &p : kAnswers) {
        if (p.received == received_id) {
            return p.answer;
        }
    }
    return 0;
}

KmmResponder kmm_responder(u8 received_id) {
    for (const Responder &r : kResponders) {
        if (r.id == received_id) {
            return r.fn;
        }
    }
    return nullptr;
}

u8 kmm_send_mode(u8 outgoing_id) { return listed(kSendMode3, outgoing_id) ? 3 : 0; }

u8 kmm_required_response_kind(u8 message_id, u8 transport_kind) {
    if (transport_kind == KMM_TRANSPORT_KFD || listed(kImmediate, message_id)) {
        return KMM_RESPONSE_IMMEDIATE;
    }
    return listed(kUnanswered, message_id) ? u8{KMM_RESPONSE_NONE} : KMM_RESPONSE_ANY;
}

bool kmm_id_requires_message_number(u8 message_id) {
    if (listed(kNoNumber, message_id)) {
        return false;
    }
    if (listed(kRadioInitiated, message_id)) {
        // Only once traffic keys are stored outside the programmed key.
        const KeyRecord *r = nullptr;
        return keystore_find_key(&r, KEYSTORE_SLN_ANY, 0, KEY_LOOKUP_TRAFFIC, KEYSET_STATE_ANY);
    }
    return true;
}

bool kmm_id_requires_mac(u8 message_id) {
    return message_id == KMM_ID_SUID_KEY_LOAD || message_id == KMM_ID_SUID_KEY_DELETE;
}
