/* Memory map of the firmware image on the RP2040.
 *
 *   0x10000000  boot block, 256 bytes (copied to 0x20041F00 and run by the boot ROM)
 *   0x10000100  vector table, 48 words
 *               initial values of .data, .text, .rodata, constructor tables
 *   0x20000000  .data (the SRAM vector table first, SRAM code), .bss
 *               (SRAM0..3 striped, then SRAM4, SRAM5: 264 KiB in one range)
 *   0x20042000  top of the stack, which grows down towards .bss
 *
 * The boot block's SRAM copy (0x20041F00..0x20041FFF) is dead once the reset
 * handler runs; the stack may then overwrite it.
 */

MEMORY
{
    FLASH (rx) : ORIGIN = 0x10000000, LENGTH = 2048K
    RAM (rwx)  : ORIGIN = 0x20000000, LENGTH = 264K
}

ENTRY(Reset_Handler)

/* The firmware allocates nothing; this is the least room the stack must keep
   between the end of .bss and the top of SRAM, checked at link time. */
__stack_reserve = 8K;

SECTIONS
{
    .boot2 : {
        __boot2_start = .;
        KEEP(*(.boot2))
        __boot2_end = .;
    } > FLASH
    ASSERT(__boot2_end - __boot2_start == 256, "the boot block must be exactly 256 bytes")

    .vectors : {
        __vectors_start = .;
        KEEP(*(.vectors))
        __vectors_end = .;
        /* The .data image follows at the SRAM vector table's 256-byte
           alignment; the gap is filled here so that ELF and UF2 agree. */
        . = ALIGN(256);
    } > FLASH
    ASSERT(__vectors_start == 0x10000100, "the vector table must follow the boot block at 0x10000100")
    ASSERT(__vectors_end - __vectors_start == 48 * 4, "the vector table holds 48 words")

    /* Initialised data, and code that must not wait for the flash
       (section names starting with .time_critical), live in SRAM; their
       initial contents follow the vector table in flash. This statement
       comes before .text so that its patterns match first: a function that
       the interrupt path needs can be pulled into SRAM by its section name. */
    .data : ALIGN(256) {
        __data_start = .;
        /* The copy of the vector table that VTOR points to once .data is in
           place (VTOR needs 256-byte alignment for 48 entries). */
        __ram_vectors_start = .;
        KEEP(*(.ram_vectors))
        __ram_vectors_end = .;
        *(.time_critical*)
        /* The division the 1 ms tick's key scan reaches through delay_us. */
        *libgcc.a:_udivsi3.o(.text .text.*)
        *(.data .data.*)
        /* to the alignment .text may need, so that no gap follows the image */
        . = ALIGN(8);
        __data_end = .;
    } > RAM AT > FLASH
    __data_load_start = LOADADDR(.data);
    ASSERT(__ram_vectors_start % 256 == 0, "the SRAM vector table must be 256-byte aligned for VTOR")
    ASSERT(__ram_vectors_end - __ram_vectors_start == 48 * 4, "the SRAM vector table holds 48 words")

    .text : {
        *(.text.Reset_Handler)
        *(.text .text.*)
        *(.glue_7 .glue_7t .vfp11_veneer .v4_bx)
        /* .rodata may need 8-byte alignment: the padding belongs to .text, so
           that no gap lies between the sections (ELF and UF2 then agree). */
        . = ALIGN(8);
    } > FLASH

    .rodata : {
        . = ALIGN(4);
        *(.rodata .rodata.*)
        . = ALIGN(4);
        /* Constructors of static objects, run by the reset handler in order. */
        __init_array_start = .;
        KEEP(*(.preinit_array))
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array))
        __init_array_end = .;
        /* Destructors: the firmware never ends, so these are kept but never run. */
        KEEP(*(SORT_BY_INIT_PRIORITY(.fini_array.*)))
        KEEP(*(.fini_array))
    } > FLASH

    /* Unwind tables of library routines; with -fno-exceptions nothing reads them. */
    .ARM.extab : { *(.ARM.extab* .gnu.linkonce.armextab.*) } > FLASH
    .ARM.exidx : { *(.ARM.exidx* .gnu.linkonce.armexidx.*) } > FLASH
    __flash_end = .;  /* the last flash section ends here */

    .bss (NOLOAD) : ALIGN(4) {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(4);
        __bss_end = .;
    } > RAM

    __StackTop = ORIGIN(RAM) + LENGTH(RAM);
    __StackLimit = __StackTop - __stack_reserve;
    ASSERT(__bss_end <= __StackLimit, "SRAM is full: .data and .bss leave less than the stack reserve")
    ASSERT(__flash_end <= ORIGIN(FLASH) + LENGTH(FLASH), "the image does not fit the flash")

    /* Debug sections stay in the ELF, outside the image. */
    .comment 0 : { *(.comment) }
    .ARM.attributes 0 : { KEEP(*(.ARM.attributes)) }
}
