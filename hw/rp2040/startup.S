@ Reset handler and the handlers for exceptions nobody expects.

    .syntax unified
    .cpu cortex-m0plus
    .thumb

@ Registers the reset handler touches before anything else (RP2040 data
@ sheet: RESETS, and the Cortex-M0+ NVIC and SCB in the PPB).
#define RESETS_RESET_SET  (0x4000c000 + 0x2000)  @ RESET through its set alias
#define RESET_DMA         (1 << 2)
#define RESET_PIO0        (1 << 10)
#define RESET_PWM         (1 << 14)
#define RESET_SPI1        (1 << 17)
#define RESET_TIMER       (1 << 21)
#define NVIC_ICER         0xe000e180               @ interrupt clear-enable
#define NVIC_ICPR         0xe000e280               @ interrupt clear-pending
#define SCB_VTOR          0xe000ed08

@ Reset: the boot block has set SP from the vector table and made XIP work.
@ SP and VTOR are set here once more so that the image also starts correctly
@ when a debugger enters it at the ELF entry point. Such an entry comes
@ without a chip reset: the image that ran before may have left interrupts
@ enabled, the PWM slices and the TIMER raising them, the DMA writing into
@ .bss and PIO0 pacing it, and SPI1 shifting. Before .data (which holds the
@ SRAM vector table and the handlers) and .bss are written, interrupts are
@ masked, every NVIC enable is cleared, those blocks are held in reset, and
@ then the pending bits that their lines left are cleared. main releases
@ each block again in its own set-up and enables its interrupts itself.
    .section .text.Reset_Handler, "ax", %progbits
    .global Reset_Handler
    .type Reset_Handler, %function
    .thumb_func
Reset_Handler:
    cpsid i                         @ PRIMASK: no interrupt until main
    ldr r0, =__StackTop
    msr msp, r0
    movs r0, #0
    mvns r0, r0                     @ all 32 interrupts
    ldr r1, =NVIC_ICER
    str r0, [r1]                    @ ICER: every enable cleared
    ldr r1, =RESETS_RESET_SET
    ldr r2, =(RESET_DMA | RESET_PIO0 | RESET_PWM | RESET_SPI1 | RESET_TIMER)
    str r2, [r1]                    @ RESET: DMA, PIO0, PWM, SPI1, TIMER held in reset
    ldr r1, =NVIC_ICPR
    str r0, [r1]                    @ ICPR: what their lines left pending, cleared
    ldr r0, =__vectors_start
    ldr r1, =SCB_VTOR
    str r0, [r1]

    @ .data: initial values from flash to SRAM (word-aligned, whole words)
    ldr r0, =__data_load_start
    ldr r1, =__data_start
    ldr r2, =__data_end
    b 2f
1:  ldm r0!, {r3}
    stm r1!, {r3}
2:  cmp r1, r2
    blo 1b

    @ From here on exceptions take their vectors from the SRAM copy of the
    @ table, which came with .data: no vector fetch waits for the flash.
    ldr r0, =__ram_vectors_start
    ldr r1, =SCB_VTOR
    str r0, [r1]

    @ .bss: zero
    ldr r1, =__bss_start
    ldr r2, =__bss_end
    movs r3, #0
    b 4f
3:  stm r1!, {r3}
4:  cmp r1, r2
    blo 3b

    @ constructors of static objects (.preinit_array and .init_array)
    ldr r4, =__init_array_start
    ldr r5, =__init_array_end
    b 6f
5:  ldm r4!, {r0}
    blx r0
6:  cmp r4, r5
    blo 5b

    cpsie i                         @ interrupts again; none is enabled in the NVIC
    bl main
    @ main never returns; should it, stop here where a debugger sees it.
    .global main_returned
main_returned:
    b main_returned

    .ltorg
    .size Reset_Handler, . - Reset_Handler

@ Each kind of unexpected exception stops in its own loop, so the halted PC
@ names the kind. For an unexpected interrupt, IPSR holds its number + 16.
    .macro halt_handler name
    .section .text.\name, "ax", %progbits
    .global \name
    .type \name, %function
    .thumb_func
\name:
    b \name
    .size \name, . - \name
    .endm

    halt_handler NMI_Handler
    halt_handler HardFault_Handler
    halt_handler SVC_Handler
    halt_handler PendSV_Handler
    halt_handler SysTick_Handler
    halt_handler Unexpected_IRQHandler
