// tests/p25sig/hunt_fixture.h: the control-channel hunt and its scans in the CP task in simulated
// time, with a fake measurement service and fake calls to call control: the test sees every
// tuning and answers it, sees what the trunked site machine is told, and answers measurements.
#pragma once
#include <vector>

#include "callctl/chan_lock.h"
#include "console/console.h"
#include "p25sig/trunking/bandscan.h"
#include "p25sig/trunking/cc_hunt.h"
#include "p25sig/trunking/cc_hunt_bg.h"
#include "p25sig/trunking/cc_scan.h"
#include "p25sig/trunking/follow.h"
#include "p25sig/trunking/hunt_calls.h"
#include "p25sig/trunking/site_table.h"
#include "p25sig/trunking/trunk_home.h"
#include "p25sig/trunking/trunk_iden.h"
#include "p25sig/trunking/trunk_link.h"
#include "p25sig/trunking/trunk_mode.h"
#include "p25sig/trunking/trunk_site.h"
#include "platform/kernel/kernel.h"
#include "radio_hw/rf_band.h"
#include "storage/evlog.h"
#include "tests/p25sig/p25sig_fixture.h"

struct HuntFakes {
    struct Tune {
        u32 rx;
        u32 with_tx;
        u32 tx;
        HuntTuneDoneFn done;
    };
    std::vector<Tune> tunes;
    u32 refuse_tunes = 0;          // the next n tunings are refused
    std::vector<u32> site_events;  // 1 on, 0 off
    u32 restarts = 0;
    u32 band_scans_told = 0;  // the radio services' notices
    u32 no_site_told = 0;
    // Measurement.
    std::vector<std::vector<u32>> batches;
    void (*measure_done)(const s16 *, const u32 *, u32) = nullptr;
    u32 measure_busy = 0;
    u32 measure_stops = 0;
    std::vector<u32> bandscan_tunes;
    std::vector<TaskMessage> ui;  // heads of the UI messages PERS received
    std::vector<std::vector<u8>> ui_bytes;

    static HuntFakes &get() {
        static HuntFakes f;
        return f;
    }
};

class HuntTest : public P25SigTest {
  protected:
    void SetUp() override {
        // As P25SigTest, with a PERS task that keeps the UI messages.
        TaskTest::SetUp();
        sig_registry_reset_for_tests();
        cp_chanstate_reset();
        bind(TASK_CP, ignore);
        bind(TASK_PERS, keep_pers);
        // The signal-level monitors are created by posted calls to IO_HI: a mailbox that takes
        // them, with no task behind it.
        const TaskTableEntry *iohi = task_entry(TASK_IO_HI);
        mbox_init(task_mailbox(TASK_IO_HI), iohi->mailbox_storage, iohi->mailbox_units, 0, 0, 0);
        HuntFakes::get() = HuntFakes{};
        // One 700/800 MHz band.
        static const RfBandSpec band = {8, 764'000'000, 870'000'000, 0};
        static const RfFreqSegment segment = {1'000'000'000, 1, 0, 2, 0};
        rf_band_table_install_for_tests(&band, 1, &segment, 1);
        rf_band_set_enabled(0, 1);
        in_cp([] {
            cc_hunt_reset_for_tests();
            cc_hunt_bg_reset_for_tests();
            scan_reset_for_tests();
            bandscan_reset_for_tests();
            follow_reset_for_tests();
            trunk_mode_reset_for_tests();
            cp_channel_lock_reset_for_tests();
            site_table_reset_for_tests();
            iden_reset_for_tests();
            trunk_link_reset_for_tests();
            trunk_site_reset_for_tests();
            hunt_set_call_ops({fake_tune, fake_site_event, fake_restart,
                               [] { ++fakes().band_scans_told; },
                               [] { ++fakes().no_site_told; }});
            scan_set_measure_ops({fake_measure, fake_measure_stop, fake_measure_busy});
            bandscan_set_rf_ops({[] {}, [](u32 hz) { fakes().bandscan_tunes.push_back(hz); },
                                 [] {}, [] {}});
            cc_hunt_init();
            cc_hunt_enable();
        });
        evlog_test_clear();
    }
    void TearDown() override {
        in_cp([] {
            hunt_call_ops_reset();
            scan_set_measure_ops({});
            bandscan_set_rf_ops({});
            cc_hunt_reset_for_tests();
            scan_reset_for_tests();
            bandscan_reset_for_tests();
        });
        rf_band_table_clear_for_tests();
        P25SigTest::TearDown();
    }

    static HuntFakes &fakes() { return HuntFakes::get(); }

    // The UI messages, and the console's replies (the debug commands of the trunking layer).
    static void keep_pers(TaskMessage *m) {
        if ((m->id >= 0x1C00 && m->id <= 0x1FFF) || m->id == CON_MSG_REPLY) {
            fakes().ui.push_back(*m);
            const u8 *b = reinterpret_cast<const u8 *>(m);
            fakes().ui_bytes.emplace_back(b, b + m->length);
        }
    }

    static u32 fake_tune(u32 rx, u32 with_tx, u32 tx, HuntTuneDoneFn done) {
        if (fakes().refuse_tunes != 0) {
            --fakes().refuse_tunes;
            return 0;
        }
        fakes().tunes.push_back({rx, with_tx, tx, done});
        return 1;
    }
    static void fake_site_event(u32 on) { fakes().site_events.push_back(on); }
    static void fake_restart() { ++fakes().restarts; }
    static u32 fake_measure(const u32 *f, u32 n, void (*done)(const s16 *, const u32 *, u32)) {
        if (fakes().measure_busy != 0) {
            return 1;
        }
        fakes().batches.emplace_back(f, f + n);
        fakes().measure_done = done;
        return 0;
    }
    static void fake_measure_stop() { ++fakes().measure_stops; }
    static u32 fake_measure_busy() { return fakes().measure_done != nullptr ? 1 : 0; }

    // Answers the last measurement with levels (tenths of a dBm) in batch order.
    static void answer_measure(const std::vector<s16> &levels) {
        std::vector<u32> results(levels.size(), 0);
        auto done = fakes().measure_done;
        fakes().measure_done = nullptr;
        in_cp([&] { done(levels.data(), results.data(), static_cast<u32>(levels.size())); });
    }
    // Completes the oldest open tuning.
    static void complete_tune(u32 ok) {
        ASSERT_FALSE(fakes().tunes.empty());
        const HuntTuneDoneFn done = fakes().tunes.front().done;
        fakes().tunes.erase(fakes().tunes.begin());
        in_cp([done, ok] { done(ok); });
    }

    // A learning list of in-band frequencies (receive, transmit = receive - 45 MHz, type 1).
    static void learning_list(std::initializer_list<u32> rx) {
        std::vector<ScanListEntry> list;
        for (u32 f : rx) {
            list.push_back({f, f - 45'000'000, 1});
        }
        in_cp([&list] { scan_learn_set_list(list.data(), static_cast<u32>(list.size())); });
    }

    // The home system with identifier 1 (851 MHz, 12.5 kHz steps, 45 MHz below for transmit)
    // and n sites of it, site i on channel 100 + 10 i and with site id 10 + i.
    static constexpr u16 kSystem = 0x123;
    static constexpr u32 kWacn = 0xBEE00;
    static constexpr u32 site_hz(u32 i) { return 851'000'000 + (100 + 10 * i) * 12'500; }
    static void add_sites(u32 n) {
        in_cp([n] {
            home_set({kWacn, kSystem, 0, 0});
            iden_define({851'000'000, 806'000'000, 12'500, 1}, 1, kSystem, kWacn);
            site_table_load();
            for (u32 i = 0; i < n; ++i) {
                const u16 ch = iden_pair(1, static_cast<u16>(100 + 10 * i));
                const SiteEntry e = {iden_system_key(kSystem, kWacn), static_cast<u16>(10 + i), 1,
                                     ch, ch, 1};
                site_add(e, site_runtime_template());
            }
        });
    }

    static u32 state() { return in_cp_value(cc_hunt_get_state); }
    static void force(u32 s) {
        in_cp([s] { cc_hunt_set_state_for_tests(s); });
    }
    static void advance(u64 ms) {
        kernel_advance_ms(ms);
        run();
    }
};
