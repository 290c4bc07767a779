// features/signalling/sig_ops.cpp
#include "features/signalling/sig_ops.h"

namespace {
constinit SigCallOps g_ops{};
}  // namespace

void sig_set_call_ops(const SigCallOps *ops) { g_ops = ops != nullptr ? *ops : SigCallOps{}; }
const SigCallOps &sig_call_ops(void) { return g_ops; }
