/*
 * Preloaded into 32-bit Wine where it runs under qemu-user (machines that cannot execute 32-bit
 * code, see scripts/deps.sh). qemu leaves the trap number in a signal's context at -1, and Wine
 * decides by that number what a fault is: a page fault with -1 becomes an "illegal instruction",
 * so Wine's own fault handling (guard pages, SEH around lstrlenA, ...) never runs. This wraps
 * the fault handlers that Wine installs and fills in the trap number that the kernel would have
 * given, from the signal and its code. The error code qemu does fill in.
 *
 * Freestanding on purpose: built with the host's gcc -m32 and ld, no 32-bit C library needed.
 * Linux i386 only.
 */
typedef unsigned int size_t;
extern void *dlsym(void *handle, const char *name);
#define RTLD_NEXT ((void *)-1)

/* The kernel's i386 struct sigaction as glibc passes it. */
struct Sigaction {
    void *handler;
    unsigned long mask[32];
    int flags;
    void *restorer;
};
struct SiginfoHead {
    int signo, errnum, code;
};
#define SA_SIGINFO 4
#define UCONTEXT_GREGS 20 /* uc_flags, uc_link, uc_stack (12 bytes) */
#define REG_TRAPNO 12

typedef void (*Handler)(int, void *, void *);
static Handler g_handlers[32];
static int (*g_sigaction)(int, const struct Sigaction *, struct Sigaction *);

/* The x86 exception the kernel reports with each fault signal, or -1 for other signals. */
static int TrapFor(int signal, int code)
{
    switch (signal) {
    case 11: return (code == 1 || code == 2) ? 14 : 13; /* SEGV_MAPERR/ACCERR: page fault; else #GP */
    case 4: return 6;   /* SIGILL: invalid opcode */
    case 8: return 0;   /* SIGFPE: divide error */
    case 5: return 3;   /* SIGTRAP: breakpoint */
    case 7: return 17;  /* SIGBUS: alignment check */
    }
    return -1;
}

static void FixTrapNumber(int signal, void *info, void *context)
{
    int *gregs = (int *)((char *)context + UCONTEXT_GREGS);
    if (gregs[REG_TRAPNO] == -1)
        gregs[REG_TRAPNO] = TrapFor(signal, ((struct SiginfoHead *)info)->code);
    g_handlers[signal](signal, info, context);
}

int sigaction(int signal, const struct Sigaction *action, struct Sigaction *old)
{
    int result;
    if (!g_sigaction)
        g_sigaction = (int (*)(int, const struct Sigaction *, struct Sigaction *))dlsym(RTLD_NEXT, "sigaction");
    if (action && (action->flags & SA_SIGINFO) && signal > 0 && signal < 32 && TrapFor(signal, 0) >= 0
        && (unsigned long)action->handler > 1 && action->handler != (void *)FixTrapNumber) {
        struct Sigaction wrapped = *action;
        Handler previous = g_handlers[signal];
        g_handlers[signal] = (Handler)action->handler;
        wrapped.handler = (void *)FixTrapNumber;
        result = g_sigaction(signal, &wrapped, old);
        if (old && old->handler == (void *)FixTrapNumber)
            old->handler = (void *)previous;
        return result;
    }
    result = g_sigaction(signal, action, old);
    /* Report the handler the program installed, never the wrapper. */
    if (old && old->handler == (void *)FixTrapNumber && signal > 0 && signal < 32)
        old->handler = (void *)g_handlers[signal];
    return result;
}
