// The system calls newlib-nano links in. The firmware allocates nothing and has
// no files or console: every call refuses, and _exit stops the core.
#include <cerrno>
#include <cstddef>

struct stat;

extern "C" {

// Reached through the formatted-print routines, which could grow a buffer on
// the heap. There is no heap: every request fails and nothing is allocated.
void* _sbrk(std::ptrdiff_t) {
    errno = ENOMEM;
    return reinterpret_cast<void*>(-1);
}

// Reached through abort() and exit(): stop here, where a debugger sees it.
[[noreturn]] void _exit(int) {
    for (;;) {
        __asm volatile("bkpt #0");
    }
}

int _kill(int, int) {
    errno = EINVAL;
    return -1;
}

int _getpid() { return 1; }

// The stdio streams, pulled in with abort(), exit() and printing of floats.
// No stream is ever opened on this board.
int _write(int, const void*, std::size_t) {
    errno = EBADF;
    return -1;
}

int _read(int, void*, std::size_t) {
    errno = EBADF;
    return -1;
}

int _close(int) {
    errno = EBADF;
    return -1;
}

long _lseek(int, long, int) {
    errno = EBADF;
    return -1;
}

int _fstat(int, struct stat*) {
    errno = EBADF;
    return -1;
}

int _isatty(int) {
    errno = EBADF;
    return 0;
}

}  // extern "C"
