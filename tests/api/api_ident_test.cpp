// tests/api/api_ident_test.cpp: identity/v0: the unit address by the selection's scheme, the
// name and type that the channel display and the identity report give, and the observers told
// of each. The selection's scheme and unit text are the test's.
#include "api/api_ident.h"

#include <string>
#include <vector>

#include "platform/byteorder.h"
#include "tests/api/api_periph_fixture.h"
#include "ui/engine/uimsg_api.h"
#include "ui/engine/uimsg_head.h"

namespace {

u32 g_scheme = 1;
std::string g_unit = "1234";

}  // namespace

extern "C" {
u32 __wrap__Z15api_item_statusj(u32) { return g_scheme; }
void __wrap__Z23cfg_selection_unit_texttPcj(u16, char *buffer, u32 size) {
    std::snprintf(buffer, size, "%s", g_unit.c_str());
}
}

namespace {

using apitest::PbField;

class ApiIdentTest : public apitest::ApiPeriphTest {
  protected:
    void SetUp() override {
        g_scheme = 1;
        g_unit = "1234";
        ApiPeriphTest::SetUp();
    }
    static void channel_display(const std::string &name) {
        apitest::Bytes m(uimsg_1c18::BYTES, 0);
        std::memcpy(m.data() + uimsg_1c18::MENU_TEXT, name.data(),
                    std::min<size_t>(name.size(), uimsg_1c18::MENU_TEXT_ROOM));
        inject(m, uimsg_1c18::ID);
    }
    static void identity_report(u8 a, u8 b, const std::string &name, u32 type) {
        apitest::Bytes m(uimsg_1d4b::BYTES, 0);
        m[uimsg_1d4b::FLAG_A] = a;
        m[uimsg_1d4b::FLAG_B] = b;
        std::memcpy(m.data() + uimsg_1d4b::NAME, name.data(),
                    std::min<size_t>(name.size(), uimsg_1d4b::NAME_ROOM));
        be32_put(m.data() + uimsg_1d4b::TYPE, type);
        inject(m, uimsg_1d4b::ID);
    }
    static void inject(apitest::Bytes &m, u16 id) {
        TaskMessage *h = reinterpret_cast<TaskMessage *>(m.data());
        h->length = static_cast<u16>(m.size());
        h->id = id;
        h->kind = MSG_KIND_INLINE;
        msg_send_copy(TASK_PERS, h);
        run();
    }
    static std::vector<PbField> get() {
        const coaptest::Reply r = answer(COAP_GET, "identity/v0");
        EXPECT_EQ(r.code, COAP_CONTENT);
        return apitest::pb_fields(r.payload);
    }
};

TEST_F(ApiIdentTest, TheUnitAddressFollowsTheScheme) {
    std::vector<PbField> f = get();
    ASSERT_EQ(f.size(), 1u);  // no name yet
    EXPECT_EQ(f[0].tag, 1u);
    EXPECT_EQ(f[0].bytes, "dmr-unit:1234");
    g_scheme = 4;
    f = get();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].bytes, "mpt-unit:1234");
    channel_display("Alpha");
    for (u32 scheme : {0u, 2u, 7u}) {
        g_scheme = scheme;
        const coaptest::Reply r = answer(COAP_GET, "identity/v0");
        EXPECT_EQ(r.code, COAP_CONTENT);
        EXPECT_TRUE(r.payload.empty()) << scheme;
    }
}

TEST_F(ApiIdentTest, NameAndTypeComeFromTheRadiosMessages) {
    channel_display("Alpha");
    std::vector<PbField> f = get();
    ASSERT_EQ(f.size(), 2u);  // the type is not known yet (255)
    EXPECT_EQ(f[1].tag, 2u);
    EXPECT_EQ(f[1].bytes, "Alpha");

    identity_report(0, 0, "Ignored", 2);  // carries no identity: nothing changes
    EXPECT_STREQ(api_ident_name(), "Alpha");
    EXPECT_EQ(api_ident_type(), API_IDENT_TYPE_NONE);

    identity_report(0, 1, "Bravo", 3);
    f = get();
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[1].bytes, "Bravo");
    EXPECT_EQ(f[2].tag, 3u);
    EXPECT_EQ(f[2].value, 3u);

    identity_report(1, 0, "Charlie", 5);  // a type above 4 is not sent
    f = get();
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[1].bytes, "Charlie");

    // A name as long as the field is cut to 31 characters.
    identity_report(1, 1, std::string(40, 'n'), 1);
    EXPECT_EQ(std::string(api_ident_name()), std::string(31, 'n'));
}

TEST_F(ApiIdentTest, ObserversAreToldOfEveryQualifyingMessage) {
    ASSERT_EQ(request(COAP_GET, "identity/v0", true), COAP_CONTENT);
    take();
    channel_display("Alpha");
    std::vector<coaptest::Reply> n = take();
    ASSERT_EQ(n.size(), 1u);
    for (const coaptest::Reply &x : n) {
        ack(x);
    }
    ASSERT_EQ(apitest::pb_fields(n[0].payload).size(), 2u);
    EXPECT_EQ(apitest::pb_fields(n[0].payload)[1].bytes, "Alpha");
    identity_report(0, 0, "Ignored", 1);
    EXPECT_TRUE(take().empty());
}

}  // namespace
