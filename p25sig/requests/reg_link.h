// p25sig/requests/reg_link.h: the signalling layer's side of call control's registration client
// (callctl/cp_reg.h): its answers from the registry, its requests through the builders and the
// queue (each request's outcome posted back to the CP task), and the current site.
//
// Calls: reg_link_ops at start (the wiring hands the table to cp_reg_set_ops); the operations in
// the CP task; the registry callback in the CP task.
#pragma once
#include "callctl/cp_auth.h"
#include "callctl/cp_reg.h"

// The table of operations call control's registration layer uses.
CpRegOps reg_link_ops(void);

// The table of the authentication responder (callctl/cp_auth.h): its response through the
// builder, the outcome posted back to the CP task.
CpAuthOps auth_link_ops(void);

// The opcodes whose answers the registration client takes.
constexpr u8 REG_LINK_OPCODES[] = {0x2C, 0x2D, 0x2B, 0x28, 0x2A, 0x2F, 0x20, 0x38, 0x31, 0x27, 0x24};

// For tests: the registry user as it was before its first use.
void reg_link_reset_for_tests(void);
