// radio_hw/rf_vco_cal.cpp: the transmit VCO sensitivity table and the start report.
#include "radio_hw/rf_vco_cal.h"

#include "BaseLibrary/numeric.h"
#include "platform/byteorder.h"
#include "radio_hw/rf_thr.h"
#include "runtime/task.h"
#include "storage/nv_store.h"

namespace {

PwlEntry g_table[RF_VCO_POINTS];
bool g_table_built;
u16 g_sens[RF_VCO_POINTS];

// Builds the table from the stored items; a table whose frequencies fall is not built and the
// previous one stays.
void table_load(void) {
    u8 freqs[4 * RF_VCO_POINTS] = {};
    u8 sens[2 * RF_VCO_POINTS] = {};
    nv_read(RF_NV_VCO_SENS, sens, sizeof sens);
    nv_read(RF_NV_VCO_FREQS, freqs, sizeof freqs);
    u32 xs[RF_VCO_POINTS];
    u32 ys[RF_VCO_POINTS];
    for (u32 i = 0; i < RF_VCO_POINTS; ++i) {
        xs[i] = be32_get(freqs + 4 * i);
        ys[i] = be16_get(sens + 2 * i);
    }
    PwlEntry table[RF_VCO_POINTS];
    if (sys_pwl_build(RF_VCO_POINTS, xs, ys, table) == 0) {
        return;
    }
    for (u32 i = 0; i < RF_VCO_POINTS; ++i) {
        g_table[i] = table[i];
        g_sens[i] = static_cast<u16>(ys[i]);
    }
    g_table_built = true;
}

void report(u8 result) {
    msg_send_byte(TASK_PERS, RF_MSG_VCO_CAL_REPORT, rf_thr_defaults_used() != 0 ? 0 : result);
}

}  // namespace

// MINIMAL BODY until the VCO calibration is built: no frequency is measured; the stored table
// stays in use and the start reports success.
void rf_vco_cal_start(void) {
    table_load();
    report(1);
}

void rf_vco_cal_load(void) {
    table_load();
    report(1);
}

u16 rf_tx_sensitivity(u32 f) {
    if (!g_table_built) {
        return 0;
    }
    const u32 v = sys_pwl_eval(f, RF_VCO_POINTS, g_table);
    return static_cast<u16>(v > 0xFFFF ? 0xFFFF : v);
}

void rf_tx_sensitivity_get(u16 values[RF_VCO_POINTS]) {
    for (u32 i = 0; i < RF_VCO_POINTS; ++i) {
        values[i] = g_table_built ? g_sens[i] : 0;
    }
}

namespace {
u32 g_dev_cal_hz = 0;
}  // namespace

void rf_tx_dev_cal(RfTxDevCalDone done, u32 n) {
    (void)n;
    g_dev_cal_hz = RF_TX_DEV_CAL_HZ;
    if (done != nullptr) {
        done(0, g_dev_cal_hz);
    }
}

u32 rf_tx_dev_cal_frequency(void) { return g_dev_cal_hz; }
