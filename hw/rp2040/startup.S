@ Reset handler and the handlers for exceptions nobody expects.

    .syntax unified
    .cpu cortex-m0plus
    .thumb

@ Reset: the boot block has set SP from the vector table and made XIP work.
@ SP and VTOR are set here once more so that the image also starts correctly
@ when a debugger enters it at the ELF entry point.
    .section .text.Reset_Handler, "ax", %progbits
    .global Reset_Handler
    .type Reset_Handler, %function
    .thumb_func
Reset_Handler:
    ldr r0, =__StackTop
    msr msp, r0
    ldr r0, =__vectors_start
    ldr r1, =0xe000ed08             @ VTOR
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
    ldr r1, =0xe000ed08             @ VTOR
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
