// tests/p25sig/pdch_conn_fixture.h: the data connection stage with stage tables and radio services
// of the test's own. Every report of the stage and every call it makes of the services is written
// to one log the tests compare; the connection is open after SetUp (its client registration is
// the log's first line).
#pragma once
#include <string>
#include <vector>

#include "p25sig/pdata/pdch.h"
#include "p25sig/pdata/pdch_conn.h"
#include "storage/config_db.h"
#include "tests/p25sig/p25sig_fixture.h"

namespace pdch_conn_fixture {

inline std::vector<std::string> g_log;
inline void log(const std::string &s) { g_log.push_back(s); }
inline std::string n(u32 v) { return std::to_string(v); }

inline void up() { log("up"); }
inline void failed(const PdchConnFailure *f) { log("failed " + n(f->cls) + "," + n(f->code)); }
inline void stopped() { log("stopped"); }
inline void ended() { log("ended"); }
inline void lost(u32) { log("lost"); }
inline const PdchStageAccessOps kAccess{up, failed};
inline const PdchStageReleaseOps kRelease{stopped, ended, lost};

// The radio services: trunked or conventional, a registration held, and a release of the data
// access client that the services answer at once (or later, by the test).
struct Services {
    static inline u32 trunked;
    static inline bool answer_release = true;
    static void reg() { log("register"); }
    static void unreg() { log("unregister"); }
    static void request(u8 use_channel, u16 channel) {
        log("request " + n(use_channel) + "," + n(channel));
    }
    static void release() {
        log("release");
        if (answer_release) {
            pdch_conn_on_dacc_released();
        }
    }
    static u32 ready() { return trunked; }
    static u32 registered() { return 1; }
    // The identity services: the protection decision answers `encrypted` whatever it is asked.
    static inline u32 encrypted;
    static inline u8 group_encrypted;
    static u32 tx_encrypted(u32) { return encrypted; }
    static u8 group() { return group_encrypted; }
    static void override_pending(u8 value) { log("override " + n(value)); }
    static constexpr PdchConnServiceOps ops{reg,          unreg, request,          release, ready,
                                            registered,   tx_encrypted, group, override_pending,
                                            nullptr,      nullptr};
};

}  // namespace pdch_conn_fixture

class PdchConnFixture : public P25SigTest {
  protected:
    // The connection opened on trunked or conventional services, without an open configuration.
    void open_connection(u32 trunked) {
        P25SigTest::SetUp();
        db_init(true);
        pdch_conn_fixture::g_log.clear();
        pdch_conn_fixture::Services::trunked = trunked;
        pdch_conn_fixture::Services::answer_release = true;
        pdch_conn_fixture::Services::encrypted = 0;
        pdch_conn_fixture::Services::group_encrypted = 0;
        before_open();
        in_pers([] {
            pdch_conn_reset();
            pdch_conn_install(&pdch_conn_fixture::kAccess, &pdch_conn_fixture::kRelease);
            pdch_conn_set_service_ops(&pdch_conn_fixture::Services::ops);
            pdch_conn_open();
        });
    }
    // What a fixture sets up between the tasks and the connection's open, and takes down after
    // its close.
    virtual void before_open() {}
    virtual void after_close() {}
    void TearDown() override {
        in_pers([] {
            pdch_conn_close();
            pdch_conn_set_service_ops(nullptr);
            pdch_conn_reset();
        });
        after_close();
        P25SigTest::TearDown();
    }
};
