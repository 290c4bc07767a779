// tests/location/locrep_routing_test.cpp: the reporting mode's route on each kind of network, a
// mode that is not a value of the field (4, or above 5) giving no route, no profile and an event,
// and route 2's SAP 30 and location key.
#include "location/locrep_routing.h"

#include <functional>

#include "callctl/p25_air.h"
#include "location/locrep.h"
#include "location/locrep_route.h"
#include "net/pdnet_sap.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "tests/board/board_layer_fixture.h"

namespace {

bool g_wrapped;
u32 g_mode;
bool g_service;  // the location reporting function (0x14511) is on

TEST(LocrepRouteFor, ModesOnEachNetwork) {
    struct Case {
        u8 mode, receive;
        u16 type;
        u8 mode_one;
        u32 route;
    };
    constexpr u16 T = LOCREP_NETWORK_TRUNKED;
    const Case cases[] = {
        {0, 1, T, 1, LOCREP_ROUTE_SAP48},   {0, 0, T, 1, LOCREP_ROUTE_NONE},
        {1, 0, T, 1, LOCREP_ROUTE_NONE},    {1, 0, 1, 0, LOCREP_ROUTE_PDU},
        {2, 0, T, 1, LOCREP_ROUTE_UDP},     {2, 0, 1, 1, LOCREP_ROUTE_SAP48},
        {2, 0, T, 0, LOCREP_ROUTE_NONE},    {3, 1, T, 1, LOCREP_ROUTE_NONE},
        {5, 0, 1, 1, LOCREP_ROUTE_PROTOCOL}, {5, 0, 1, 0, LOCREP_ROUTE_NONE},
        {4, 0, T, 1, LOCREP_ROUTE_BAD_MODE}, {6, 0, T, 1, LOCREP_ROUTE_BAD_MODE},
        {255, 1, 1, 1, LOCREP_ROUTE_BAD_MODE},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(locrep_route_for({c.mode, c.receive, c.type, c.mode_one}), c.route)
            << "mode " << int{c.mode} << " type " << c.type << " mode one " << int{c.mode_one};
    }
}

class LocrepRoutingTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        locrep_routing_reset_for_tests();
        locrep_routing_set_services({[] { return u8{1}; },
                                     [](u16) { return LOCREP_NETWORK_TRUNKED; }});
        g_wrapped = true;
        evlog_test_clear();
        evlog_test_forget_input_lines();
    }
    void TearDown() override {
        locrep_routing_reset_for_tests();
        locrep_route_reset_for_tests();
        locrep_route_set_services({});
        pdnet_sap_close(30, MAKER_MFID);
        g_service = false;
        g_wrapped = false;
        BoardLayerTest::TearDown();
    }
};

TEST_F(LocrepRoutingTest, AModeOutsideTheFieldGivesNoRouteAndAnEvent) {
    for (const u32 mode : {4u, 6u, 200u}) {
        g_mode = mode;
        evlog_test_clear();
        evlog_test_forget_input_lines();
        locrep_route_select(1);
        EXPECT_EQ(locrep_active_route(), u32{LOCREP_ROUTE_NONE}) << mode;
        EXPECT_TRUE(recorded(LOCREP_ROUTING_EVLOG_BAD_MODE)) << mode;
        evlog_test_clear();
        evlog_test_forget_input_lines();
        EXPECT_EQ(locrep_profile_for_network(1), 0) << "no profile for mode " << mode;
        EXPECT_TRUE(recorded(LOCREP_ROUTING_EVLOG_BAD_MODE)) << mode;
    }
    g_mode = 3;
    evlog_test_clear();
    locrep_route_select(1);
    EXPECT_EQ(locrep_active_route(), u32{LOCREP_ROUTE_NONE});
    EXPECT_FALSE(recorded(LOCREP_ROUTING_EVLOG_BAD_MODE));
}

// Route 2 on a conventional network: on a network of mode one SAP 30 is registered and reports
// go out only with the location key; off mode one, or once the route is torn down, nothing is
// sent and SAP 30 is free.
TEST_F(LocrepRoutingTest, Route2SendsOnlyOnModeOneWithTheLocationKey) {
    static u8 s_mode_one;
    g_service = true;
    g_mode = 1;
    locrep_route_set_services({[] { return u16{7}; }, [](u16) -> const KeyRecord * { return nullptr; }});
    const u8 report[] = {1, 2, 3};
    for (const u8 mode_one : {u8{1}, u8{0}}) {
        SCOPED_TRACE(int{mode_one});
        s_mode_one = mode_one;
        locrep_routing_set_services({[] { return s_mode_one; }, [](u16) { return u16{1}; }});
        run_in_thread([&] {
            locrep_route_select(1);
            EXPECT_EQ(locrep_active_route(), u32{LOCREP_ROUTE_PDU});
            EXPECT_EQ(locrep_pdu_route_ready(), 1);
            EXPECT_EQ(pdnet_sap_find(30, MAKER_MFID, nullptr) != 0, mode_one != 0);
            EXPECT_EQ(locrep_pdu_send(report, sizeof report, LocrepJobHandle{}, 0), 0);
            EXPECT_EQ(locrep_pdu_key_missing(), mode_one);
            EXPECT_EQ(locrep_pdu_send(nullptr, 0, LocrepJobHandle{}, 0), 0);
            locrep_route_teardown();
            EXPECT_EQ(locrep_active_route(), u32{LOCREP_ROUTE_NONE});
            EXPECT_EQ(locrep_pdu_route_ready(), 0);
            EXPECT_EQ(pdnet_sap_find(30, MAKER_MFID, nullptr), 0);
        });
    }
    EXPECT_TRUE(recorded(LOCREP_EVLOG_NO_DATA));
    EXPECT_TRUE(recorded(LOCREP_EVLOG_NO_ROUTE));
}

}  // namespace

extern "C" {
bool __real__Z10db_is_openj(u32 n);
u32 __real__Z13db_read_fieldP10LbmVersionjtthbb(DbHandle *, u32, u16, u16, u8, bool, bool);
bool __real__Z15db_has_instanceP10LbmVersionjj(DbHandle *, u32, u32);
bool __wrap__Z10db_is_openj(u32 n) { return g_wrapped ? true : __real__Z10db_is_openj(n); }
bool __wrap__Z15db_has_instanceP10LbmVersionjj(DbHandle *h, u32 id, u32 instance) {
    if (g_wrapped) return g_service && id == LOCREP_FIELD_SERVICE;
    return __real__Z15db_has_instanceP10LbmVersionjj(h, id, instance);
}
u8 __real__Z22db_field_element_countP10LbmVersionjt(DbHandle *, u32, u16);
u8 __wrap__Z22db_field_element_countP10LbmVersionjt(DbHandle *h, u32 id, u16 instance) {
    if (g_wrapped) return g_service && id == LOCREP_FIELD_SERVICE ? 1 : 0;
    return __real__Z22db_field_element_countP10LbmVersionjt(h, id, instance);
}
u32 __wrap__Z13db_read_fieldP10LbmVersionjtthbb(DbHandle *h, u32 id, u16 instance, u16 element,
                                                 u8 bits, bool is_signed, bool strict) {
    if (!g_wrapped) {
        return __real__Z13db_read_fieldP10LbmVersionjtthbb(h, id, instance, element, bits,
                                                           is_signed, strict);
    }
    if (id == LOCREP_FIELD_SERVICE) return g_service ? 1 : 0;
    return id == LOCREP_FIELD_ROUTE_MODE ? g_mode : 0;
}
}
