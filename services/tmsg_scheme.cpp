// services/tmsg_scheme.cpp
#include "services/tmsg_scheme.h"

#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "board/platform_table.h"
#include "features/feat_uimsg.h"
#include "features/signalling/systab.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "ui/engine/uimsg_head.h"

namespace {

constexpr u32 kDb = 1;
constexpr u32 kFieldSysIdentity = 0x11D14;
constexpr u32 kFieldSysChar1 = 0x11F02;
constexpr u32 kFieldSysChar2 = 0x11F01;
constexpr u32 kFieldKind2Parameter = 0x14006;
constexpr u32 kEmptyType = 11;

void clear(StatusSchemeEntry *entries) {
    for (u32 i = 0; i < SCHEME_MAX; ++i) {
        entries[i] = StatusSchemeEntry{};
    }
}

u32 post_request(u16 channel, const char *text, u8 tag, u8 flag, u32 route) {
    namespace R = status_request;
    const u32 length = text != nullptr ? static_cast<u32>(std::strlen(text)) : 0;
    auto *b = static_cast<u8 *>(mem_calloc(1, R::BYTES));
    auto *head = reinterpret_cast<TaskMessage *>(b);
    *head = TaskMessage{R::BYTES, R::ID, MSG_KIND_BUILT};
    const u8 own = board_local_platform();
    b[R::NODE] = own;
    b[R::SRC_NODE] = own;
    be16_put(b + R::CHANNEL, channel);
    // At most 62 bytes, whole UTF-8 characters, terminated inside the 63-byte field.
    const u32 copied =
        text != nullptr ? str_utf8_lcpy(reinterpret_cast<char *>(b + R::TEXT), text, R::TEXT_FIELD)
                        : 0;
    if (copied != length) {
        evlog_record(TMSG_SCHEME_EVLOG_TEXT_CUT, SYS_HERE(), length, copied);
    }
    be16_put(b + R::TEXT_LENGTH, static_cast<u16>(copied));
    be32_put(b + R::ROUTE, route);
    b[R::FLAG] = flag;
    b[R::TAG] = tag;
    msg_send(TASK_PERS, R::ID, head);
    return TMSG_STATUS_ANSWER;
}

const StatusSchemeEntry *find_id(const StatusSchemeEntry *entries, u32 count, u32 id) {
    for (u32 i = 0; i < count; ++i) {
        if (entries[i].id == id) {
            return &entries[i];
        }
    }
    return nullptr;
}

// Answers the description of scheme id to node (as a query does); 1 when a scheme had the id.
bool answer_description(const StatusSchemeEntry *entries, u32 count, u32 id, u8 node) {
    const StatusSchemeEntry *e = id != 0 ? find_id(entries, count, id) : nullptr;
    if (e == nullptr) {
        return false;
    }
    u8 description[scheme_desc::BYTES];
    tmsg_scheme_description(*e, description);
    feat_post_scheme_detail(node, static_cast<u8>(e->type), description);
    return true;
}

}  // namespace

void tmsg_scheme_description(const StatusSchemeEntry &e, u8 *out) {
    namespace D = scheme_desc;
    std::memset(out, 0, D::BYTES);
    out[D::PARAMETER] = e.parameter;
    be32_put(out + D::FORM, e.form);
    be32_put(out + D::CLASS, e.cls);
    out[D::CHAR_1] = static_cast<u8>(e.chars[0]);
    out[D::CHAR_2] = static_cast<u8>(e.chars[1]);
    out[D::FLAG_A] = e.flag_a;
    out[D::FLAG_B] = e.flag_b;
    out[D::SYSTEM_KIND] = e.system_kind;
    const u32 n = e.identity_length < SCHEME_IDENTITY_BYTES ? e.identity_length
                                                            : SCHEME_IDENTITY_BYTES - 1;
    out[D::IDENTITY_LENGTH] = static_cast<u8>(n);
    std::memcpy(out + D::IDENTITY, e.identity, n);
}

u32 tmsg_build_net_schemes(u16 network, StatusSchemeEntry *entries) {
    if (!db_initialised() || !db_is_open(kDb)) {
        // A request on a radio without a configuration (or one closing it): no scheme.
        evlog_record_input(TMSG_SCHEME_EVLOG_NO_CONFIG, SYS_HERE(), network, 0);
        return 0;
    }
    u32 count = chan_build_p25_schemes(entries, SCHEME_MAX, network);
    if (count > SCHEME_MAX) {
        count = SCHEME_MAX;
    }
    if (count == 0 && cfg_system_kind_flag(network)) {
        StatusSchemeEntry &e = entries[0];
        e.id = 1;
        e.form = cfg_network_kind2_mode(network);
        e.chars[0] = 'A';
        e.chars[1] = 'E';
        const u16 system = cfg_network_system_index(network);
        switch (cfg_network_system_kind(network)) {
        case 1: {
            e.type = 2;
            e.cls = 3;
            e.sender = tmsg_submit_text_k1;
            e.system_kind = 1;
            e.flag_a = cfg_system_flag_29_19(system) ? 1 : 0;
            e.chars[0] = cfg_system_digit_char(kFieldSysChar1, system, 'A');
            e.chars[1] = cfg_system_digit_char(kFieldSysChar2, system, 'E');
            // A system-table entry without the identity field has no identity (no read).
            const u32 coded = db_field_element_count(nullptr, kFieldSysIdentity, system) != 0
                                  ? db_read_field(nullptr, kFieldSysIdentity, system, 0, 32, false,
                                                  false)
                                  : 0;
            const u32 n = systab_build_identity_text(network, coded, e.identity,
                                                     SCHEME_IDENTITY_BYTES);
            e.identity_length = static_cast<u8>(n < SCHEME_IDENTITY_BYTES ? n : 0);
            e.identity[SCHEME_IDENTITY_BYTES - 1] = '\0';
            break;
        }
        case 2:
            e.type = 1;
            e.cls = 1;
            e.sender = tmsg_submit_text_k2;
            e.parameter =
                e.form == 1 && db_field_element_count(nullptr, kFieldKind2Parameter, system) != 0
                    ? static_cast<u8>(db_read_field(nullptr, kFieldKind2Parameter, system, 0, 8,
                                                    false, false))
                    : 0;
            e.flag_b = e.form == 2 && cfg_netprofile_limit_ok(network) ? 1 : 0;
            break;
        default:
            break;  // type 0, no sender
        }
        count = 1;
    }
    if ((cfg_netprofile_flag_3(network) || cfg_netprofile_flag_6(network)) && count <= 2) {
        StatusSchemeEntry &e = entries[count];
        e = StatusSchemeEntry{};
        e.id = 2;
        e.type = 0;
        e.cls = 1;
        e.sender = tmsg_submit_text_ack;
        e.parameter = cfg_netprofile_value_5(network);
        e.form = cfg_netprofile_mode_4(network);
        e.flag_b = cfg_netprofile_limit_ok(network) ? 1 : 0;
        ++count;
    }
    return count;
}

u32 tmsg_build_channel_schemes(u16 channel, StatusSchemeEntry *entries) {
    clear(entries);
    u16 network = 0xFFFF;
    if (!cfg_channel_network_index(channel, &network) || network == 0xFFFF) {
        return 0;
    }
    return tmsg_build_net_schemes(network, entries);
}

void tmsg_publish_net_schemes(u16 network, u32 scheme_id, u32 announce) {
    StatusSchemeEntry entries[SCHEME_MAX];
    clear(entries);
    const u32 count = network != 0xFFFF ? tmsg_build_net_schemes(network, entries) : 0;
    FeatSchemePair pairs[SCHEME_MAX] = {};
    for (u32 i = 0; i < count; ++i) {
        pairs[i] = {entries[i].id, entries[i].type};
    }
    feat_post_scheme_list(pairs, count);
    FeatChannelNames names{};
    if (network != 0xFFFF && db_initialised() && db_is_open(kDb)) {
        names.display[0] = cfg_netprofile_flag_3(network) ? 1 : 0;
        names.display[1] = cfg_netprofile_flag_6(network) ? 1 : 0;
    }
    names.display[2] = static_cast<u8>(announce);
    feat_post_channel_names(&names, 0);
    if (scheme_id == 0) {
        if (announce == 1) {
            feat_post_scheme_detail(0, kEmptyType, nullptr);
        }
        return;
    }
    if (!answer_description(entries, count, scheme_id, 0) && announce != 0) {
        feat_post_scheme_detail(0, kEmptyType, nullptr);
    }
}

void tmsg_publish_channel_schemes(u16 channel, u32 scheme_id) {
    u16 network = 0xFFFF;
    if (!cfg_channel_network_index(channel, &network)) {
        network = 0xFFFF;
    }
    tmsg_publish_net_schemes(network, scheme_id, 1);
}

void tmsg_on_scheme_query(const TaskMessage *message) {
    if (message->length < 21) {
        evlog_record_input(TMSG_SCHEME_EVLOG_SHORT, SYS_HERE(), message->id, message->length);
        return;
    }
    StatusSchemeEntry entries[SCHEME_MAX];
    const u32 count = tmsg_build_channel_schemes(uimsg_u16(message, 12), entries);
    (void)answer_description(entries, count, uimsg_u32(message, 16), uimsg_u8(message, 20));
}

void tmsg_on_send_request(const TaskMessage *message) {
    if (message->length < TMSG_SEND_TEXT_AT) {
        evlog_record_input(TMSG_SCHEME_EVLOG_SHORT, SYS_HERE(), message->id, message->length);
        return;
    }
    const u8 node = uimsg_u8(message, 8);
    const u8 sub = uimsg_u8(message, 9);
    namespace L = uimsg_1c3c;
    const u8 tag = uimsg_u8(message, L::TAG);
    // The text ends at its terminator or at the message's end, whichever comes first.
    char text[TMSG_SEND_TEXT_MAX + 1] = {};
    (void)uimsg_copy_out(message, TMSG_SEND_TEXT_AT, text, TMSG_SEND_TEXT_MAX);
    StatusSchemeEntry entries[SCHEME_MAX];
    const u32 count = tmsg_build_channel_schemes(uimsg_u16(message, L::CHANNEL), entries);
    const u32 type = uimsg_u32(message, L::KIND);
    u32 result = 0;
    for (u32 i = 0; i < count; ++i) {
        if (entries[i].type == type && entries[i].sender != nullptr) {
            result = entries[i].sender(uimsg_u16(message, L::CHANNEL), text, tag,
                                       uimsg_u8(message, L::OPTION), uimsg_u16(message, L::WORD_A),
                                       uimsg_u16(message, L::WORD_B), uimsg_u16(message, L::WORD_C),
                                       uimsg_u8(message, L::FLAG), node, sub);
            break;
        }
    }
    feat_post_send_result(node, sub, tag, result);
}

u32 tmsg_submit_text_k1(u16 channel, const char *text, u8 tag, u8, u16, u16, u16, u8 flag, u8,
                        u8) {
    return post_request(channel, text, tag, flag, 1);
}
u32 tmsg_submit_text_k2(u16 channel, const char *text, u8 tag, u8, u16, u16, u16, u8 flag, u8,
                        u8) {
    return post_request(channel, text, tag, flag, 1);
}
u32 tmsg_submit_text_ack(u16 channel, const char *text, u8 tag, u8, u16, u16, u16, u8 flag, u8,
                         u8) {
    return post_request(channel, text, tag, flag, 2);
}
