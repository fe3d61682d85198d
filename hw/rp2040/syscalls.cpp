// The system calls newlib-nano links in. The firmware allocates nothing itself
// and has no files or console: every file call refuses, and _exit stops the core.
#include <cerrno>
#include <cstddef>

struct stat;

extern "C" {

// newlib's conversion of a double to decimal digits (printf's %f) takes its
// big-number scratch space from malloc, and malloc from here. It is served
// from a fixed pool in .bss, so the memory is counted at link time and can
// never run into the stack: the largest double printed with %f needs about
// 2 KiB, ordinary values about 400 bytes. A request beyond the pool fails.
namespace {
constexpr std::size_t PRINT_POOL_BYTES = 4096;
alignas(8) unsigned char print_pool[PRINT_POOL_BYTES];
std::size_t print_pool_used = 0;
}  // namespace

void* _sbrk(std::ptrdiff_t increment) {
    if (increment < 0 || static_cast<std::size_t>(increment) > PRINT_POOL_BYTES - print_pool_used) {
        errno = ENOMEM;
        return reinterpret_cast<void*>(-1);
    }
    void* block = print_pool + print_pool_used;
    print_pool_used += static_cast<std::size_t>(increment);
    return block;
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
