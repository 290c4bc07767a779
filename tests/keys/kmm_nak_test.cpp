// tests/keys/kmm_nak_test.cpp: the negative acknowledgement built for a refused message (its id,
// the inbound number of the RSI it was addressed to, the status) and a received one (status 7
// hands the peer's number to the next radio-initiated message; any other status stores nothing).
#include <gtest/gtest.h>

#include <vector>

#include "keys/kmm_nak.h"
#include "keys/kmm_responders.h"
#include "keys/kmm_tables.h"
#include "tests/keys/kmm_fixture.h"
#include "tests/keys/kmm_session_fixture.h"

namespace {

using kmmtest::Frame;

class KmmNakTest : public KmmSessionTest {
  protected:
    // The header of frame parsed as the current received message, its body at the read position.
    void parse(const KmmBytes &frame) {
        in_pers([&] {
            KmmSession *s = kmm_session();
            s->rx = bbuf_alloc(static_cast<u16>(frame.size()));
            bbuf_write(s->rx, frame.data(), static_cast<u16>(frame.size()));
            ASSERT_EQ(kmm_parse_header(s->rx), 1);
        });
    }
    void drop_rx() {
        in_pers([] {
            bbuf_free(kmm_session()->rx);
            kmm_session()->rx = nullptr;
        });
    }
};

}  // namespace

TEST_F(KmmNakTest, ANakCarriesTheRefusedIdTheAddressedRsisInboundNumberAndTheStatus) {
    open(KMM_TRANSPORT_KFD);
    in_pers([] { kmm_store_message_number(kmm_read_rsi(RSI_CLASS_UNIT), MN_INBOUND, 0x0123); });
    Frame fr;
    fr.id = KMM_ID_MODIFY_KEY;
    fr.format = 0x80;
    fr.body = {0x00};
    parse(fr.bytes());
    KmmBytes nak;
    in_pers([&] {
        KmmSession *s = kmm_session();
        s->tx = bbuf_alloc(KMM_TX_CAPACITY);
        kmm_send_nak(4);
        nak = KmmTestTransport::bytes_of(s->tx);
        kmm_session_free_tx();
    });
    drop_rx();
    ASSERT_EQ(nak.size(), KMM_HEADER_FIXED_BYTES + 4);
    EXPECT_EQ(nak[0], KMM_ID_NAK);
    EXPECT_EQ(nak[3] & KMM_MN_MASK, 0) << "no number field in the header over the key-fill link";
    EXPECT_EQ(KmmBytes(nak.end() - 4, nak.end()), (KmmBytes{0x13, 0x01, 0x23, 0x04}));
}

TEST_F(KmmNakTest, AReceivedNakWithStatus7TakesThePeersNumberAndOthersStoreNothing) {
    open(KMM_TRANSPORT_KFD);
    for (const u8 status : {u8{KMM_STATUS_MN_REFUSED}, u8{KMM_STATUS_NO_ROOM}}) {
        SCOPED_TRACE(status);
        in_pers([] { kmm_store_message_number(kmm_read_rsi(RSI_CLASS_UNIT), MN_OUTBOUND, 5); });
        Frame fr;
        fr.id = KMM_ID_NAK;
        fr.format = 0xAC;  // a 2-byte number field (with the MAC such a field needs)
        fr.number = 9;
        fr.body = {0x25, 0x01, 0x23, status};
        parse(fr.bytes());
        u32 outbound = 0;
        in_pers([&] {
            kmm_handle_nak();
            outbound = kmm_read_message_number(kmm_read_rsi(RSI_CLASS_UNIT), MN_OUTBOUND);
        });
        drop_rx();
        EXPECT_EQ(outbound, status == KMM_STATUS_MN_REFUSED ? 0x123u : 5u);
    }
}
