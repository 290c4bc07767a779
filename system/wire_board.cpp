// system/wire_board.cpp
#include "system/wiring.h"

#include "board/adc.h"
#include "board/expander.h"
#include "board/iohi.h"
#include "board/iolo.h"
#include "board/platform.h"
#include "location/acc.h"
#include "ports/uart_channel.h"
#include "radio_hw/dsp_cmd.h"
#include "radio_hw/dsp_diag.h"
#include "radio_hw/dsp_link.h"
#include "radio_hw/rf_sup.h"
#include "radio_hw/rf_txchan.h"

namespace {

static_assert(IRQ2_UART_RINGS == UART_RX_RINGS);
static_assert(IOLO_DSP_CMD_NO_GPS == DSP_CMD_NO_GPS);

int dsp_command(u32 command) { return dsp_call(static_cast<u16>(command), 0, nullptr, 0, nullptr); }

}  // namespace

namespace {
void gps_driver_start(void *) { acc_init(); }
}  // namespace

void sys_wire_board(void) {
    // The secondary interrupt controller serves the UART channels' receive rings.
    irq2_set_uart_ops({
        .rx_isr = uart_rx_isr,
        .ring_service = uart_rx_ring_service,
        .ring_reset = uart_rx_ring_reset,
    });
    // The RF supervision's sampling-done step follows the converter's cached sampling when its
    // caller asks for it.
    adc_set_followup(rf_sup_adc_done);
    // The front panel's two sensed lines go to the accessory sense record (bytes 0 and 3).
    expander_set_gps_inputs(acc_post_line0, acc_post_line3);
    // IO_HI starts the DSP, hands RF requests on, gives the battery
    // estimate the RF queries and watches the GPS receiver's information bytes 1 and 2.
    iohi_set_client_ops({
        .dsp_load_image = dsp_load_image,
        .dsp_mark_running = dsp_mark_running,
        .dsp_send_cmd0 = dsp_send_cmd0,
        .dsp_send_cmd36 = dsp_send_cmd36,
        .rf_chan_get_power_row = rf_chan_get_power_row,
        .rf_fpga_reg2_state_is2 = rf_fpga_reg2_state_is2,
        .gps_info_byte = acc_get,
        .gps_info_register = acc_set_callback,
    });
    // IO_LO_HP starts the RF supervision and the GPS receiver driver, polls the driver, tells the
    // DSP when no receiver is present and posts the DSP's two periodic jobs.
    iolo_set_client_ops({
        .rf_sup_start = rf_sup_start,
        .gps_driver_start = gps_driver_start,
        .gps_driver_poll = acc_poll,
        .gps_info_register = acc_set_callback,
        .dsp_command = dsp_command,
        .dsp_post_peakmon_poll = dsp_post_peakmon_poll,
        .dsp_post_resmon_poll = dsp_post_resmon_poll,
    });
}
