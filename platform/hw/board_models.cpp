// platform/hw/board_models.cpp: the board's I/O models attached in dependency order.
#include "platform/hw/board_models.h"

#include "platform/hw/accel_model.h"
#include "platform/hw/adc_model.h"
#include "platform/hw/bank_ctl_model.h"
#include "platform/hw/board_regs_model.h"
#include "platform/hw/dsp/dsp_model.h"
#include "platform/hw/expander_model.h"
#include "platform/hw/fpga_rf/fpga_rf_model.h"
#include "platform/hw/frontpanel_model.h"
#include "platform/hw/gpio_model.h"
#include "platform/hw/irq2_model.h"
#include "platform/hw/lcd_model.h"
#include "platform/hw/rtc_model.h"
#include "platform/hw/spi_model.h"
#include "platform/net/hostlink_model.h"

void board_models_attach(void) {
    irq2_model_attach();
    gpio_model_attach();
    board_regs_model_attach();
    bank_ctl_model_attach();
    dsp_model_attach();  // its run line is board control bit 9
    spi_model_attach();
    adc_model_attach();
    fpga_rf_model_attach();  // drives converter inputs 0, 1 and 3
    frontpanel_model_attach();
    expander_model_attach();
    lcd_model_attach();
    rtc_model_attach();
    accel_model_attach();
    hostlink_model_attach();
}

void board_models_detach(void) {
    hostlink_model_detach();
    frontpanel_model_detach();
    spi_model_detach();
    dsp_model_detach();
    fpga_rf_model_detach();
    bank_ctl_model_detach();
    board_regs_model_detach();
    gpio_model_detach();
    irq2_model_detach();
}
