"""The computer's side of the counter's serial line: settings by name,
logging of results, statistics, Allan deviations and plots."""

__version__ = "1.1"
