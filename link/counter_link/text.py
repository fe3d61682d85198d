"""Text from the line made safe to print and to store."""


def printable(text: str) -> str:
    """The text with every byte outside printable ASCII written as \\xNN and
    the backslash doubled, so that a damaged line can neither move the
    terminal's cursor nor break a file, and says which bytes came. Lines are
    read as Latin-1, so each character is one byte of the line."""
    out = []
    for ch in text:
        if ch == "\\":
            out.append("\\\\")
        elif " " <= ch <= "~":
            out.append(ch)
        elif ord(ch) < 0x100:
            out.append(f"\\x{ord(ch):02x}")
        else:
            out.append(f"\\u{ord(ch):04x}")
    return "".join(out)
