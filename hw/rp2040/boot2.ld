/* The boot block runs where the boot ROM puts it: the last 256 bytes of SRAM.
   252 bytes hold code; the checksum appended by the build takes the last 4,
   so the region ends there and an oversized block fails to link. */
MEMORY
{
    BOOT2 (rx) : ORIGIN = 0x20041F00, LENGTH = 252
}

ENTRY(boot2_entry)

SECTIONS
{
    .text : {
        KEEP(*(.text.boot2))
        *(.text .text.*)
    } > BOOT2
}
