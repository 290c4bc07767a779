// tests/api/api_serial_test.cpp: serial/v0: the offered ports' list, one port's settings, the
// PUT's checks, the speed codes both ways, and the pairing asked once before the settings are
// written. The test plays the port manager and the ports: it reports the offers to the group's
// listener, answers whether a port serves its service, and keeps each port's configuration.
#include "api/api_serial.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ports/port.h"
#include "tests/api/api_periph_fixture.h"

namespace {

struct Bridge {
    u32 first, second, service;
};
std::vector<Bridge> g_bridges;
PortConfig g_config[3];
bool g_serving[3];
u32 g_serve_queries_before_pairing = 1;  // queries answered "not yet" after a pairing request

PortHandle *fake_handle(u32 port) { return reinterpret_cast<PortHandle *>(0x1000 + port * 16); }
u32 port_of(const PortHandle *h) {
    return static_cast<u32>((reinterpret_cast<uintptr_t>(h) - 0x1000) / 16);
}

}  // namespace

extern "C" {
void __wrap__Z19portmgr_post_bridgejjjPK13PortClientOpsP10PortBridge(u32 first, u32 second,
                                                                     u32 service,
                                                                     const PortClientOps *,
                                                                     PortBridge *record) {
    EXPECT_NE(record, nullptr);
    g_bridges.push_back({first, second, service});
}
u32 __wrap__Z19portmgr_port_servesjj(u32, u32 port) {
    if (g_serving[port]) {
        return 1;
    }
    if (!g_bridges.empty() && g_bridges.back().second == port) {
        if (g_serve_queries_before_pairing == 0) {
            g_serving[port] = true;
            return 1;
        }
        --g_serve_queries_before_pairing;
    }
    return 0;
}
PortHandle *__wrap__Z19portmgr_port_handlej(u32 port) { return fake_handle(port); }
void __wrap__Z15port_get_configP10PortHandleP10PortConfig(PortHandle *h, PortConfig *out) {
    *out = g_config[port_of(h)];
}
void __wrap__Z15port_set_configP10PortHandlePK10PortConfig(PortHandle *h, const PortConfig *c) {
    g_config[port_of(h)] = *c;
}
}

namespace {

using apitest::PbBody;
using apitest::PbField;

class ApiSerialTest : public apitest::ApiPeriphTest {
  protected:
    void SetUp() override {
        g_bridges.clear();
        for (u32 p = 0; p < 3; ++p) {
            g_config[p] = PORT_CONFIG_DEFAULT;
            g_serving[p] = false;
        }
        g_serve_queries_before_pairing = 1;
        ApiPeriphTest::SetUp();
        // UART 0 offered as service 10 on TCP 4001, UART 2 as service 11 on 4002.
        const PortSnapshotEntry offers[3] = {
            {10, 5, 4001}, {PORTMGR_SERVICE_NONE, PORTMGR_NO_PORT, 0}, {11, 6, 4002}};
        api_serial_offers(offers);
        run();
    }
    static void offer_aux() {
        const PortSnapshotEntry offers[3] = {{10, 5, 4001}, {12, 7, 4003}, {11, 6, 4002}};
        api_serial_offers(offers);
        run();
    }
    static std::vector<std::string> names(const std::string &payload) {
        std::vector<std::string> out;
        for (const PbField &f : apitest::pb_fields(payload)) {
            EXPECT_EQ(f.tag, 1u);
            out.push_back(f.bytes);
        }
        return out;
    }
    // The settings of a GET ?port=name: tag -> values.
    static std::map<u32, std::vector<u64>> info(const std::string &name) {
        const coaptest::Reply r = answer(COAP_GET, "serial/v0", {"port=" + name});
        EXPECT_EQ(r.code, COAP_CONTENT) << text(r);
        std::map<u32, std::vector<u64>> out;
        for (const PbField &f : apitest::pb_fields(r.payload)) {
            out[f.tag].push_back(f.value);
        }
        return out;
    }
    static std::vector<u8> settings(s64 baud, s64 flow, s64 xon = -1, s64 xoff = -1) {
        PbBody b;
        if (baud >= 0) b.v(1, static_cast<u64>(baud));
        if (flow >= 0) b.v(2, static_cast<u64>(flow));
        if (xon >= 0) b.v(3, static_cast<u64>(xon));
        if (xoff >= 0) b.v(4, static_cast<u64>(xoff));
        return b.b;
    }
    // A PUT and its final answer (after the postponements).
    static coaptest::Reply put(const std::string &name, const std::vector<u8> &body) {
        const std::vector<coaptest::Reply> first =
            exchange(COAP_PUT, "serial/v0", {"port=" + name}, body);
        for (const coaptest::Reply &r : first) {
            if (r.code != COAP_CODE_EMPTY) {
                return r;
            }
        }
        return separate();
    }
};

TEST_F(ApiSerialTest, TheListNamesTheOfferedPortsInPortOrder) {
    coaptest::Reply r = answer(COAP_GET, "serial/v0");
    ASSERT_EQ(r.code, COAP_CONTENT);
    EXPECT_EQ(names(r.payload), (std::vector<std::string>{"ACC", "IOP"}));
    offer_aux();
    r = answer(COAP_GET, "serial/v0");
    EXPECT_EQ(names(r.payload), (std::vector<std::string>{"ACC", "AUX", "IOP"}));
}

TEST_F(ApiSerialTest, PortNamesAndRefusals) {
    struct Case {
        u32 id;
        const char *name;
    } const ids[] = {{4, "ACC"}, {0, "MIC"}, {1, "AUX"}, {2, "IOP"}, {4, "A"},   {0, "M"},
                     {1, "AU"},  {2, "I"},   {4, "ACCX"}, {12, "X"}, {12, "AXC"}, {12, "acc"}};
    for (const Case &c : ids) {
        EXPECT_EQ(api_serial_id_of_name(c.name, static_cast<u32>(std::strlen(c.name))), c.id)
            << c.name;
    }
    EXPECT_EQ(api_serial_port_of_id(4), 0u);
    EXPECT_EQ(api_serial_port_of_id(12), PORTMGR_NO_PORT);

    coaptest::Reply r = answer(COAP_GET, "serial/v0", {"speed=1"});
    EXPECT_EQ(r.code, COAP_BAD_REQUEST);
    EXPECT_EQ(text(r), "Valid port is required");
    for (const char *q : {"port=AUX", "port=X"}) {  // AUX is not offered
        r = answer(COAP_GET, "serial/v0", {q});
        EXPECT_EQ(r.code, COAP_NOT_FOUND) << q;
        EXPECT_EQ(text(r), "port not available");
        r = answer(COAP_PUT, "serial/v0", {q}, settings(9600, 1));
        EXPECT_EQ(r.code, COAP_NOT_FOUND) << q;
    }
    r = answer(COAP_PUT, "serial/v0", {}, settings(9600, 1));
    EXPECT_EQ(r.code, COAP_NOT_FOUND);
    EXPECT_EQ(answer(COAP_DELETE, "serial/v0").code, COAP_METHOD_NOT_ALLOWED);

    const std::vector<u8> bad[] = {
        {},                                        // no body
        {0x08},                                    // cut varint
        settings(-1, 1),                           // no speed
        settings(115201, 1),                       // too fast
        settings(9600, -1),                        // no flow control
        settings(9600, 0),                         // flow control 0
        settings(9600, 2, 0x11),                   // XON/XOFF without xoff
        PbBody{}.v(1, 9600).v(2, 1).v(5, 1).b,     // a field that is not accepted
        PbBody{}.v(1, 9600).v(2, 1).v(9, 1).b,
    };
    for (const std::vector<u8> &b : bad) {
        r = answer(COAP_PUT, "serial/v0", {"port=ACC"}, b);
        EXPECT_EQ(r.code, COAP_BAD_REQUEST);
        EXPECT_EQ(text(r), "Decode serial port settings error");
    }
    EXPECT_TRUE(g_bridges.empty());
}

TEST_F(ApiSerialTest, SpeedCodesBothWays) {
    struct Case {
        u32 baud, code;
    } const to_code[] = {{0, 0},      {1200, 0},  {1201, 1},  {9000, 3},    {9600, 3},
                         {14400, 4},  {19200, 5}, {28800, 6}, {28801, 8},   {38400, 8},
                         {38401, 7},  {115200, 7}};
    for (const Case &c : to_code) {
        EXPECT_EQ(api_serial_code_of_baud(c.baud), c.code) << c.baud;
    }
    const u32 from_code[] = {1200,  2400,  4800,   9600,   14400,  19200,
                             28800, 115200, 38400, 56000, 230400, 460800};
    for (u32 code = 0; code < 12; ++code) {
        EXPECT_EQ(api_serial_baud_of_code(code), from_code[code]) << code;
    }
    EXPECT_EQ(api_serial_baud_of_code(12), 115200u);
}

TEST_F(ApiSerialTest, APortsSettingsReadBack) {
    g_config[0] = PortConfig{8, 1, 0x21, 0x23, 0};
    std::map<u32, std::vector<u64>> f = info("M");  // "MIC": port 0
    EXPECT_EQ(f[1], (std::vector<u64>{4001}));
    EXPECT_EQ(f[2], (std::vector<u64>{1200, 2400, 4800, 9600, 14400, 19200, 28800, 38400, 115200}));
    EXPECT_EQ(f[3], (std::vector<u64>{38400}));
    EXPECT_EQ(f[4], (std::vector<u64>{1, 2, 3}));
    EXPECT_EQ(f[5], (std::vector<u64>{2}));
    EXPECT_EQ(f[7], (std::vector<u64>{0x21}));
    EXPECT_EQ(f[9], (std::vector<u64>{0x23}));
    EXPECT_EQ(info("ACC"), info("MIC"));

    g_config[2] = PortConfig{11, 2, 0x11, 0x13, 0};
    f = info("IOP");
    EXPECT_EQ(f[1], (std::vector<u64>{4002}));
    EXPECT_EQ(f[3], (std::vector<u64>{460800}));
    EXPECT_EQ(f[5], (std::vector<u64>{3}));
    EXPECT_EQ(f.count(7), 0u);
    EXPECT_EQ(f.count(9), 0u);
    g_config[2].mode = 7;
    EXPECT_EQ(info("IOP")[5], (std::vector<u64>{0}));
}

TEST_F(ApiSerialTest, TheFirstPutPairsThePortOnceThenWritesTheSettings) {
    offer_aux();
    const coaptest::Reply r = put("AUX", settings(38401, 2, 0x1311, 0x14));
    EXPECT_EQ(r.code, COAP_CHANGED);
    ASSERT_EQ(g_bridges.size(), 1u);
    EXPECT_EQ(g_bridges[0].first, 7u);
    EXPECT_EQ(g_bridges[0].second, 1u);
    EXPECT_EQ(g_bridges[0].service, 12u);
    EXPECT_EQ(g_config[1].baud_code, 7u);
    EXPECT_EQ(g_config[1].mode, 1u);
    EXPECT_EQ(g_config[1].xon, 0x11);  // the low byte
    EXPECT_EQ(g_config[1].xoff, 0x14);

    EXPECT_EQ(put("AUX", settings(9000, 3)).code, COAP_CHANGED);
    EXPECT_EQ(g_bridges.size(), 1u);  // asked once
    EXPECT_EQ(g_config[1].baud_code, 3u);
    EXPECT_EQ(g_config[1].mode, 2u);
    EXPECT_EQ(put("AUX", settings(1200, 9)).code, COAP_CHANGED);
    EXPECT_EQ(g_config[1].mode, 0u);  // above 3: none
}

TEST_F(ApiSerialTest, APairingThatNeverComesTimesOut) {
    g_serve_queries_before_pairing = 1000;
    const coaptest::Reply r = put("ACC", settings(9600, 1));
    EXPECT_EQ(r.code, COAP_SERVICE_UNAVAILABLE);
    EXPECT_EQ(g_config[0].baud_code, PORT_CONFIG_DEFAULT.baud_code);
}

}  // namespace
