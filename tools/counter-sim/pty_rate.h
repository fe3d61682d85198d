// The line rate a program has set on a pseudo-terminal, as it would program
// a real serial adapter (kept apart: the kernel's terminal structures cannot
// share a file with <termios.h>).
#pragma once

// The output rate in baud set on the terminal behind fd (the master side
// reports the other end's settings); 0 when it cannot be read.
unsigned pty_line_rate(int fd);
