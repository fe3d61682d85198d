"""Exit statuses of the program, and the error of a bad command line."""

EXIT_REFUSED = 1  # the counter did not take a value; a file that cannot be used
EXIT_USAGE = 2    # a bad command line
EXIT_LINK = 3     # no answer, the port cannot be opened


class UsageError(Exception):
    """A bad command line (exit status 2)."""
