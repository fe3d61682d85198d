@ The sealed boot block (code padded to 252 bytes, then its CRC32), built from
@ boot2.S by the build and placed first in flash by the linker script.
    .section .boot2, "a", %progbits
    .global __boot2_image
__boot2_image:
    .incbin BOOT_BLOCK_FILE
    .size __boot2_image, . - __boot2_image
