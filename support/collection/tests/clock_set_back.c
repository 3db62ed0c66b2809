/* clock_set_back.c: a preload for 32-bit Linux programs that sets their wall clock back one hour.
 *
 * Wine's 32-bit processes read the time through __clock_gettime64 and __gettimeofday64 (a
 * general time-faking library does not reach them), so a test process started with this in
 * LD_PRELOAD sees a clock one hour behind the registry's, which the wineserver keeps by the
 * machine's clock. The machine's clock is never changed. Built with the host's compiler
 * (gcc -m32 -shared -nostdlib): it needs nothing but dlsym, which the C library holds. */
typedef long long seconds_t;

struct timespec64 {
    seconds_t tv_sec;
    long long tv_nsec;
};

struct timeval64 {
    seconds_t tv_sec;
    long long tv_usec;
};

extern void* dlsym(void* handle, const char* name);
#define NEXT_LIBRARY ((void*)-1l) /* RTLD_NEXT */

static const seconds_t shift = -3600;

/* CLOCK_REALTIME, CLOCK_REALTIME_COARSE and CLOCK_REALTIME_ALARM: the wall clock. */
static int is_wall_clock(int clock) { return clock == 0 || clock == 5 || clock == 8; }

int __clock_gettime64(int clock, struct timespec64* time) {
    static int (*real)(int, struct timespec64*);
    if (!real) {
        real = (int (*)(int, struct timespec64*))dlsym(NEXT_LIBRARY, "__clock_gettime64");
    }
    const int result = real(clock, time);
    if (result == 0 && time && is_wall_clock(clock)) {
        time->tv_sec += shift;
    }
    return result;
}

int __gettimeofday64(struct timeval64* time, void* zone) {
    static int (*real)(struct timeval64*, void*);
    if (!real) {
        real = (int (*)(struct timeval64*, void*))dlsym(NEXT_LIBRARY, "__gettimeofday64");
    }
    const int result = real(time, zone);
    if (result == 0 && time) {
        time->tv_sec += shift;
    }
    return result;
}
