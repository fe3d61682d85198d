@ Second-stage boot block. The boot ROM copies the first 256 bytes of flash to
@ SRAM at 0x20041F00, checks their CRC and runs them with SP = 0x20042000 and
@ LR = 0. This code sets up the XIP_SSI so that the flash window at 0x10000000
@ reads through standard 03h read commands (the one read every serial NOR
@ flash has), then enters the image through its vector table at 0x10000100.
@
@ It runs from SRAM here and is stored at 0x10000000 in the image, so it may
@ only use PC-relative addressing (literal pool, branches). It uses no stack.
@ Called again from running code (LR != 0) it only reconfigures and returns.

#include "hw/rp2040/boot2_flash.h"

#define XIP_SSI_BASE     0x18000000
#define SSI_CTRLR0       0x00
#define SSI_CTRLR1       0x04
#define SSI_SSIENR       0x08
#define SSI_SER          0x10
#define SSI_BAUDR        0x14
#define SSI_RX_SAMPLE_DLY 0xf0
#define SSI_SPI_CTRLR0   0xf4

@ PADS_QSPI: one register per pad, the fields as in PADS_BANK0 (SLEWFAST 0,
@ SCHMITT 1, PDE 2, PUE 3, DRIVE 5:4, IE 6, OD 7); +0x3000 is the clear alias.
#define PADS_QSPI_BASE   0x40020000
#define PADS_QSPI_CLR    (PADS_QSPI_BASE + 0x3000)
#define PAD_SCLK         0x04
#define PAD_SD0          0x08
#define PAD_SD1          0x0c
#define PAD_SD2          0x10
#define PAD_SD3          0x14
#define PAD_SCHMITT      (1 << 1)
@ SCLK: input enabled, 8 mA, fast slew; no pulls on a driven output.
#define PAD_SCLK_VALUE   ((1 << 6) | (2 << 4) | (1 << 0))

#define PPB_VTOR         0xe000ed08
#define IMAGE_VECTORS    0x10000100

@ SCK = clk_sys / 6. Common serial flashes rate the 03h read to 50 MHz; this
@ keeps SCK below that at 265.2 MHz (44.2 MHz) and gives 22.1 MHz at 132.6 MHz.
#define SCK_DIVIDER      BOOT2_SCK_DIVIDER

@ In SPI mode 0 the flash launches a bit at the falling edge of SCK and the
@ SSI samples it at the next rising edge, half an SCK period later: 11.3 ns
@ at 44.2 MHz, of which the flash's output delay (up to about 7 ns) and the
@ pads take most. RX_SAMPLE_DLY moves the sampling point this many clk_sys
@ cycles later (3.8 ns at 265.2 MHz, 7.5 ns at 132.6 MHz), still well before
@ the flash launches the next bit; a fast SCLK edge and data inputs without
@ the Schmitt trigger's extra delay take further nanoseconds off the path.
#define RX_SAMPLE_DELAY  BOOT2_RX_SAMPLE_DELAY

@ CTRLR0: SPI_FRF (22:21) = 0 standard SPI, DFS_32 (20:16) = 31 for 32-bit
@ frames, TMOD (9:8) = 3 EEPROM read (send command and address, then read),
@ SCPOL = SCPH = 0 (SPI mode 0).
#define CTRLR0_VALUE     ((31 << 16) | (3 << 8))

@ SPI_CTRLR0: XIP_CMD (31:24) = 0x03 read, INST_L (9:8) = 2 for an 8-bit
@ instruction, ADDR_L (5:2) = 6 for 24 address bits (in 4-bit units),
@ WAIT_CYCLES = 0, TRANS_TYPE (1:0) = 0 command and address in standard SPI.
#define SPI_CTRLR0_VALUE ((0x03 << 24) | (2 << 8) | (6 << 2))

    .syntax unified
    .cpu cortex-m0plus
    .thumb

    .section .text.boot2, "ax", %progbits
    .global boot2_entry
    .type boot2_entry, %function
    .thumb_func
boot2_entry:
    ldr r3, =PADS_QSPI_BASE
    movs r0, #PAD_SCLK_VALUE
    str r0, [r3, #PAD_SCLK]
    ldr r3, =PADS_QSPI_CLR
    movs r0, #PAD_SCHMITT
    str r0, [r3, #PAD_SD0]
    str r0, [r3, #PAD_SD1]
    str r0, [r3, #PAD_SD2]
    str r0, [r3, #PAD_SD3]

    ldr r3, =XIP_SSI_BASE
    movs r0, #0
    str r0, [r3, #SSI_SSIENR]       @ SSIENR = 0: the SSI only takes a new set-up while disabled
    movs r0, #SCK_DIVIDER
    str r0, [r3, #SSI_BAUDR]        @ BAUDR.SCKDV
    ldr r0, =CTRLR0_VALUE
    str r0, [r3, #SSI_CTRLR0]
    movs r0, #0
    str r0, [r3, #SSI_CTRLR1]       @ CTRLR1.NDF = 0: one 32-bit frame per command
    movs r0, #RX_SAMPLE_DELAY
    movs r1, #SSI_RX_SAMPLE_DLY     @ beyond the reach of an immediate offset
    str r0, [r3, r1]
    ldr r0, =SPI_CTRLR0_VALUE
    movs r1, #SSI_SPI_CTRLR0        @ beyond the reach of an immediate offset
    str r0, [r3, r1]
    movs r0, #1
    str r0, [r3, #SSI_SER]          @ SER bit 0: the flash is the selected slave
    str r0, [r3, #SSI_SSIENR]       @ SSIENR = 1: flash reads in the XIP window work from here

    mov r0, lr
    cmp r0, #0
    beq enter_image
    bx lr                           @ called from running code: back to the caller

enter_image:
    ldr r0, =IMAGE_VECTORS
    ldr r1, =PPB_VTOR
    str r0, [r1]                    @ VTOR: exceptions use the image's table from now on
    ldr r1, [r0]                    @ word 0: initial stack pointer
    ldr r2, [r0, #4]                @ word 1: reset handler, Thumb bit set
    msr msp, r1
    bx r2

    .ltorg
    .size boot2_entry, . - boot2_entry
