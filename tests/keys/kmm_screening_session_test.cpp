// tests/keys/kmm_screening_session_test.cpp: received key-management messages through the KMM
// test transport into the session: what the screening makes of each (ids x transports x response
// kinds: dropped, refused, processed, answered later), the message-number window with the numbers
// it leaves in NV items 9 and 11, and a frame whose MAC length is wrong.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keys/kmm_delayed.h"
#include "keys/kmm_tables.h"
#include "tests/keys/kmm_fixture.h"
#include "tests/keys/kmm_session_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

using kmmtest::Frame;

enum class Outcome { DROPPED, NOTHING_SENT, NAK, LATER, ANSWERED };

struct Case {
    const char *what;
    u8 transport;
    Frame frame;
    Outcome outcome;
    u8 status;  // of the NAK or the delayed acknowledgement's entry; the answer's id
};

Frame f(u8 id, u8 format, u32 source = kmmtest::KMF) {
    Frame fr;
    fr.id = id;
    fr.format = format;
    fr.source = source;
    fr.number = 101;
    fr.body = {0x11};
    return fr;
}

constexpr u8 KFD = KMM_TRANSPORT_KFD;
constexpr u8 SAP = KMM_TRANSPORT_SAP;
constexpr u8 NET = KMM_TRANSPORT_KMF_NET;
constexpr u8 LOCAL = KMM_TRANSPORT_KMF_LOCAL;

// An unserved inventory type (the frames carry no body) and a responder not built yet answer "not performed" (1); a MAC naming a key the store lacks cannot
// be verified (2).
constexpr u8 NO_MAC_KEY = 2;
const Case kCases[] = {
    {"key-fill: inventory", KFD, f(13, 0x80), Outcome::NAK, KMM_STATUS_NOT_PERFORMED},
    {"key-fill: no answer asked", KFD, f(1, 0x00), Outcome::DROPPED, 0},
    {"key-fill: changeover without answer", KFD, f(5, 0x40), Outcome::DROPPED, 0},
    {"key-fill: session control", KFD, f(49, 0x80), Outcome::NAK, KMM_STATUS_ID_NOT_ACCEPTED},
    {"key-fill: an answer id", KFD, f(2, 0x80), Outcome::NAK, KMM_STATUS_ID_NOT_ACCEPTED},
    {"key-fill: any source", KFD, f(13, 0x80, 4321), Outcome::NAK, KMM_STATUS_NOT_PERFORMED},
    {"air: no number", SAP, f(1, 0x80), Outcome::DROPPED, 0},
    {"air: number and MAC", SAP, f(1, 0xAC), Outcome::NAK, NO_MAC_KEY},
    {"air: not from the KMF", SAP, f(1, 0xAC, 4321), Outcome::DROPPED, 0},
    {"air: no-service asking an answer", SAP, f(23, 0x80), Outcome::DROPPED, 0},
    {"air: no-service", SAP, f(23, 0x00), Outcome::NOTHING_SENT, 0},
    {"air: changeover answered later", SAP, f(5, 0x6C), Outcome::LATER, NO_MAC_KEY},
    {"air: SUID key load without MAC, with a message key", SAP, f(40, 0x80), Outcome::ANSWERED,
     KMM_ID_SUID_KEY_LOAD_ANSWER},
    {"air: SUID key load with MAC", SAP, f(40, 0x8C), Outcome::NAK, NO_MAC_KEY},
    {"air: session control", SAP, f(49, 0x80), Outcome::NAK, KMM_STATUS_ID_NOT_ACCEPTED},
    {"air: session control asking no answer", SAP, f(49, 0x00), Outcome::DROPPED, 0},
    {"air: an answer id", SAP, f(4, 0xAC), Outcome::NAK, KMM_STATUS_ID_NOT_ACCEPTED},
    {"KMF network: no number", NET, f(13, 0x80), Outcome::DROPPED, 0},
    {"KMF network: hello", NET, f(12, 0x80), Outcome::ANSWERED, KMM_ID_HELLO},
    {"KMF local: any source", LOCAL, f(13, 0x80, 4321), Outcome::NAK, KMM_STATUS_NOT_PERFORMED},
    {"KMF local: inventory without answer", LOCAL, f(13, 0x00), Outcome::DROPPED, 0},
};

class KmmScreeningSession : public KmmSessionTest {
  protected:
    void expect(const Case &c) {
        SCOPED_TRACE(c.what);
        transport() = {};
        kmm_delayed_ack_reset();
        open(c.transport);
        deliver(c.frame.bytes(), 0x0A0B0C, message_key());
        ASSERT_EQ(transport().released.size(), 1u) << "the received message goes back";
        const std::vector<KmmTestTransport::Sent> &sent = transport().sent;
        switch (c.outcome) {
        case Outcome::DROPPED:
        case Outcome::NOTHING_SENT:
        case Outcome::LATER: EXPECT_EQ(sent.size(), 0u); break;
        case Outcome::NAK:
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].bytes[0], KMM_ID_NAK);
            // The status ends the body; a NAK over a remote transport carries a MAC after it.
            EXPECT_EQ(sent[0].bytes.at(kmm_mac_field_start(sent[0].bytes) - 1), c.status);
            break;
        case Outcome::ANSWERED:
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].bytes[0], c.status);
            break;
        }
        if (c.outcome == Outcome::LATER) {
            ASSERT_EQ(kmm_delayed_ack_count(), 1u);
            EXPECT_EQ(kmm_delayed_ack_entry(0)->status, c.status);
        } else if (c.outcome == Outcome::DROPPED) {
            EXPECT_EQ(kmm_delayed_ack_count(), 0u);
        }
        EXPECT_EQ(state(), KMM_SESSION_IDLE);
        in_pers([] {
            kmm_transport_close();
            kmm_session_reset();
        });
    }
};

TEST_F(KmmScreeningSession, IdsTransportsAndResponseKinds) {
    for (const Case &c : kCases) {
        expect(c);
    }
}

TEST_F(KmmScreeningSession, TheMessageNumberWindowDecidesAndTheAcceptedNumberIsKept) {
    struct Window {
        u32 last;
        u32 mn;
        bool accept;
    };
    const Window cases[] = {
        {100, 100, false}, {100, 101, true},     {100, 1779, true},   {100, 1780, false},
        {65000, 65001, true}, {65000, 1143, true}, {65000, 1144, false}, {65000, 65000, false},
    };
    for (const Window &w : cases) {
        SCOPED_TRACE("L " + std::to_string(w.last) + " mn " + std::to_string(w.mn));
        kmm_store_message_number(kmm_read_rsi(RSI_CLASS_UNIT), MN_INBOUND, w.last);
        Frame fr = f(1, 0xAC);
        fr.number = w.mn;
        transport() = {};
        open(SAP);
        deliver(fr.bytes(), 0x0A0B0C, message_key());
        ASSERT_EQ(transport().sent.size(), 1u);
        // Refused: a NAK with status 7. Accepted: on to the MAC step, which lacks the MAC's key.
        const KmmBytes &nak = transport().sent[0].bytes;
        EXPECT_EQ(nak.at(kmm_mac_field_start(nak) - 1), w.accept ? NO_MAC_KEY : u8{KMM_STATUS_MN_REFUSED});
        u8 item9[4];
        nv_read(NV_ITEM_MN_INBOUND, item9, 4);
        EXPECT_EQ(be32_get(item9), w.accept ? w.mn : w.last);
        u8 item11[2];
        nv_read(NV_ITEM_MN_WINDOW, item11, 2);
        EXPECT_EQ(be16_get(item11), 1680) << "the window itself never moves";
        in_pers([] {
            kmm_transport_close();
            kmm_session_reset();
        });
    }
}

TEST_F(KmmScreeningSession, AFrameWithABadMacLengthIsDroppedUnanswered) {
    for (u8 mac_length : {0, 9, 200}) {
        SCOPED_TRACE(int{mac_length});
        Frame fr = f(1, 0xA8);
        fr.mac_length = mac_length;
        transport() = {};
        open(SAP);
        deliver(fr.bytes(), 0x0A0B0C, message_key());
        EXPECT_EQ(transport().sent.size(), 0u);
        ASSERT_EQ(transport().released.size(), 1u);
        EXPECT_EQ(state(), KMM_SESSION_IDLE);
        in_pers([] {
            kmm_transport_close();
            kmm_session_reset();
        });
    }
}

}  // namespace

TEST_F(KmmScreeningSession, ASuidKeyLoadOverTheAirWithNeitherMacNorMessageKeyIsRefusedWithAnAnswer) {
    message_key();  // the radio holds a key for its answer
    open(SAP);
    deliver(f(40, 0x80).bytes(), 0x0A0B0C, nullptr);
    ASSERT_EQ(transport().sent.size(), 1u);
    const KmmBytes &nak = transport().sent[0].bytes;
    EXPECT_EQ(nak[0], KMM_ID_NAK);
    EXPECT_EQ(nak.at(kmm_mac_field_start(nak) - 1), KMM_STATUS_NO_KEY);
    ASSERT_EQ(transport().released.size(), 1u);
    EXPECT_EQ(state(), KMM_SESSION_IDLE);
}

// A modify key (with its number and MAC) that comes in clear, not under a message key: over the
// air it is refused with a NAK of status 2 and recorded (outside input), where it used to be
// dropped unanswered; over the local IP session, whose link protects it, the key check lets it
// through.
TEST_F(KmmScreeningSession, AMessageInClearOverARemoteTransportIsRefusedWithANak) {
    const struct {
        const char *what;
        u8 transport;
        bool refused;
    } rows[] = {
        {"over the air", SAP, true},
        {"over the local IP session", LOCAL, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        message_key();  // the radio holds a key for its answer
        transport() = {};
        evlog_test_clear();
        evlog_test_forget_input_lines();
        open(row.transport);
        deliver(f(KMM_ID_MODIFY_KEY, 0xAC).bytes(), 0x0A0B0C, nullptr);
        EXPECT_EQ(evlog_test_seen(KMM_EVLOG_NO_MESSAGE_KEY), row.refused);
        if (row.refused) {
            ASSERT_EQ(transport().sent.size(), 1u);
            const KmmBytes &nak = transport().sent[0].bytes;
            EXPECT_EQ(nak[0], KMM_ID_NAK);
            EXPECT_EQ(nak.at(kmm_mac_field_start(nak) - 1), KMM_STATUS_NO_KEY);
        }
        EXPECT_EQ(transport().released.size(), 1u);
        EXPECT_EQ(state(), KMM_SESSION_IDLE);
        in_pers([] {
            kmm_transport_close();
            kmm_session_reset();
        });
    }
}
