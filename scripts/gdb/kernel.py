# scripts/gdb/kernel.py: gdb commands for the kernel stand-in's threads. With the fiber switch
# every kernel thread runs on one host thread, so `info threads` no longer tells them apart; these
# read the kernel's own thread list instead.
#
#   (gdb) source scripts/gdb/kernel.py
#   (gdb) ktasks            every kernel thread: state, priority, stack, saved registers
#   (gdb) ktask-bt NAME     the backtrace of a thread that is not running (by name or address)
#
# A thread that is not running keeps its registers on its own stack, where the switch pushed them
# (kernel_switch.cpp, SwapFrame): MXCSR and x87 control words, r15, r14, r13, r12, rbx, rbp and
# the return address; its stack pointer is the frame's end. Under the thread handoff build
# (RADIO_KERNEL_THREAD_HANDOFF) each thread is a host thread: use `info threads` there.
import gdb

FRAME_REGS = ["r15", "r14", "r13", "r12", "rbx", "rbp", "rip"]


def _threads():
    k = gdb.parse_and_eval("g_k")
    t = k["all_head"]
    while int(t) != 0:
        yield t
        t = t["all_next"]


def _state(t, current):
    if bool(t["ended"]):
        return "ended"
    if int(t) == current:
        return "running"
    if bool(t["blocked"]):
        return "sleeping"
    if int(t["suspend_count"]) != 0:
        return "suspended"
    return "ready"


def _has_fibers(t):
    return any(f.name == "fiber_sp" for f in t.dereference().type.fields())


def _saved(t):
    """The saved registers of a thread that is not running, or None."""
    sp = int(t["fiber_sp"])
    if sp == 0:
        return None
    words = gdb.selected_inferior().read_memory(sp + 8, 8 * len(FRAME_REGS))
    regs = {}
    for i, name in enumerate(FRAME_REGS):
        regs[name] = int.from_bytes(bytes(words[8 * i:8 * i + 8]), "little")
    regs["rsp"] = sp + 8 + 8 * len(FRAME_REGS)
    return regs


class KTasks(gdb.Command):
    """List the kernel's threads with their state and saved registers."""

    def __init__(self):
        super().__init__("ktasks", gdb.COMMAND_DATA)

    def invoke(self, arg, from_tty):
        k = gdb.parse_and_eval("g_k")
        if not bool(k["inited"]):
            print("the kernel is not initialised")
            return
        current = int(k["current"])
        print("controller%s" % (" (running)" if current == 0 else ""))
        for t in _threads():
            name = t["name"].string()
            base = int(t["stack_base"])
            size = int(t["stack_bytes"])
            state = _state(t, current)
            print("%#x %-24s prio %2d %-9s stack %#x..%#x" %
                  (int(t), '"' + name + '"', int(t["priority"]), state, base, base + size))
            if not _has_fibers(t):
                continue
            if state in ("running", "ended"):
                continue
            regs = _saved(t)
            if regs is None:
                continue
            sym = gdb.execute("info symbol %#x" % regs["rip"], to_string=True).strip()
            print("    rip %#x  %s" % (regs["rip"], sym))
            print("    rsp %#x  rbp %#x  rbx %#x" % (regs["rsp"], regs["rbp"], regs["rbx"]))
            print("    r12 %#x  r13 %#x  r14 %#x  r15 %#x" %
                  (regs["r12"], regs["r13"], regs["r14"], regs["r15"]))


class KTaskBt(gdb.Command):
    """Backtrace of a kernel thread that is not running: ktask-bt NAME or ADDRESS."""

    def __init__(self):
        super().__init__("ktask-bt", gdb.COMMAND_STACK)

    def invoke(self, arg, from_tty):
        arg = arg.strip()
        match = None
        for t in _threads():
            if t["name"].string() == arg or ("%#x" % int(t)) == arg.lower():
                match = t
                break
        if match is None:
            print("no kernel thread %s" % arg)
            return
        if not _has_fibers(match):
            print("thread handoff build: each kernel thread is a host thread (info threads)")
            return
        current = int(gdb.parse_and_eval("g_k")["current"])
        if int(match) == current:
            gdb.execute("bt")
            return
        regs = _saved(match)
        if regs is None:
            print("the thread has no saved registers (ended or not created)")
            return
        gdb.execute("frame 0", to_string=True)
        names = ["rsp", "rbp", "rip", "rbx", "r12", "r13", "r14", "r15"]
        old = {n: int(gdb.parse_and_eval("$" + n)) for n in names}
        try:
            for n in names:
                gdb.execute("set $%s = %#x" % (n, regs[n]))
            gdb.execute("bt")
        finally:
            for n in names:
                gdb.execute("set $%s = %#x" % (n, old[n]))


KTasks()
KTaskBt()
