#include "tools/counter-sim/pty_rate.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

unsigned pty_line_rate(int fd) {
    // TCGETS2 gives the rate as a number, also for rates without a Bnnn name
    // (256000 baud).
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0) {
        return 0;
    }
    return tio.c_ospeed;
}
