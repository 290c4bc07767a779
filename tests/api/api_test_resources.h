// tests/api/api_test_resources.h: CoAP resources that exist only in test builds, for the tests
// and the system tests that talk to the radio with outside CoAP programs:
//   test/big      GET: a 1,500-byte body (byte i is i * 7 mod 256), sent block-wise
//   test/counter  GET: a value message with the counter, observable (15 s); POST: +1 and notify
//   test/party    GET: a time-and-party body (2024-05-06 07:08:09, p25-unit:1234 "Dispatch")
//
// Calls: PERS task (11), after api_start.
#pragma once
#include "platform/types.h"

constexpr u32 API_TEST_BIG_BYTES = 1500;

void api_test_resources_create(void);
void api_test_counter_bump(void);   // the counter moves: observers are notified
u32 api_test_counter(void);
