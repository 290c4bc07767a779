// radio_hw/rf_lock.cpp
#include "radio_hw/rf_lock.h"

// MINIMAL BODY until the lock detection is built: nothing is polled; subscribers hear nothing.
void rf_post_rx_lock_subscribe(RfLockCallback) {}
void rf_post_tx_lock_subscribe(RfLockCallback) {}
void rf_post_rx_lock_unsubscribe(RfLockCallback) {}
void rf_post_tx_lock_unsubscribe(RfLockCallback) {}
void rf_lock_poll_start_rx(void) {}
void rf_lock_poll_start_tx(void) {}
void rf_post_rx_lock_force(void) {}
void rf_post_tx_lock_force(void) {}
void rf_lock_suppress_on(void) {}
void rf_lock_suppress_off(void) {}
void rf_lock_set_readers(RfLockReader, RfLockReader) {}
RfLockView rf_lock_view_rx(void) { return RfLockView{1, 0, 1, 50}; }
RfLockView rf_lock_view_tx(void) { return RfLockView{1, 0, 1, 50}; }
