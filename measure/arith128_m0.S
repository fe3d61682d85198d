@ The two 128-bit sums of one regression point on the Cortex-M0+, for the
@ common case x < 2^47 and y < 2^32 (x passes 2^47 only after 215 s of gate,
@ y passes 2^32 only beyond 4.3e9 input periods); the caller takes the
@ portable C path otherwise, and the host build always does.
@
@   void arith128_punkt_m0(uint64_t x, uint32_t y, zahl128 sums[2]);
@       sums[0] += x * x, sums[1] += x * y   (each modulo 2^128)
@
@ r0 = x bits 31..0, r1 = x bits 46..32, r2 = y, r3 = sums. A zahl128 is
@ stored high word first: words at +0, +4 hold bits 95..64 and 127..96,
@ +8, +12 bits 31..0 and 63..32. Twelve 16 x 16 -> 32-bit products (the
@ squaring takes the cross product once), carries chained with ADCS, no
@ value spilled to the stack: y waits in r12, one column in lr.

    .syntax unified
    .cpu cortex-m0plus
    .thumb

    .section .time_critical.arith128_punkt_m0, "ax", %progbits
    .global arith128_punkt_m0
    .type arith128_punkt_m0, %function
    .thumb_func
arith128_punkt_m0:
    push {r4-r7, lr}
    mov r12, r2             @ y
    uxth r4, r0             @ x0l = x bits 15..0
    lsrs r5, r0, #16        @ x0h = x bits 31..16

    @ --- x * x -------------------------------------------------------
    @ x0^2 = x0h^2 << 32 + 2 x0l x0h << 16 + x0l^2 -> (r7:r6)
    movs r6, r4
    muls r6, r4, r6         @ x0l * x0l
    movs r7, r5
    muls r7, r5, r7         @ x0h * x0h
    movs r0, r4
    muls r0, r5, r0         @ c = x0l * x0h
    lsls r2, r0, #17        @ 2c << 16, low word
    lsrs r0, r0, #15        @ 2c << 16, high word
    adds r6, r6, r2
    adcs r7, r7, r0         @ (r7:r6) = x0^2, below 2^64
    mov lr, r6              @ column 0 of x^2

    @ v = 2 x1 x0 (below 2^48) -> (r2:r0)
    movs r0, r1
    muls r0, r4, r0         @ x1 * x0l, below 2^31
    movs r2, r1
    muls r2, r5, r2         @ m = x1 * x0h, below 2^31
    lsls r6, r2, #16
    lsrs r2, r2, #16
    adds r0, r0, r6
    movs r6, #0             @ flags: C kept
    adcs r2, r2, r6         @ (r2:r0) = x1 * x0
    adds r0, r0, r0
    adcs r2, r2, r2         @ doubled

    @ column 1 = x0^2 high + v low; column 2 = v high + carry + x1^2
    adds r7, r7, r0
    adcs r2, r2, r6
    movs r0, r1
    muls r0, r1, r0         @ x1 * x1, below 2^30
    adds r2, r2, r0         @ column 2; column 3 is 0 (x^2 < 2^94)

    @ sums[0] += (0, r2, r7, lr)
    ldr r0, [r3, #8]
    mov r6, lr
    adds r0, r0, r6
    str r0, [r3, #8]
    ldr r0, [r3, #12]
    adcs r0, r0, r7
    str r0, [r3, #12]
    ldr r0, [r3, #0]
    adcs r0, r0, r2
    str r0, [r3, #0]
    bcs .Lcarry_xx          @ into bits 127..96: out of line, rare
.Lxx_done:

    @ --- x * y -------------------------------------------------------
    mov r2, r12
    uxth r6, r2             @ yl
    lsrs r7, r2, #16        @ yh
    movs r0, r4
    muls r0, r6, r0         @ x0l * yl -> column 0
    movs r2, r5
    muls r2, r7, r2         @ x0h * yh -> column 1
    muls r4, r7, r4         @ x0l * yh, at bit 16
    muls r5, r6, r5         @ x0h * yl, at bit 16
    muls r6, r1, r6         @ x1 * yl, at bit 32, below 2^31
    muls r7, r1, r7         @ x1 * yh, at bit 48, below 2^31

    @ x0 * y -> (r2:r0)
    lsls r1, r4, #16
    lsrs r4, r4, #16
    adds r0, r0, r1
    adcs r2, r2, r4
    lsls r1, r5, #16
    lsrs r5, r5, #16
    adds r0, r0, r1
    adcs r2, r2, r5         @ x0 * y, below 2^64

    @ x1 * y -> (r7:r6), below 2^47
    lsls r1, r7, #16
    lsrs r7, r7, #16
    adds r6, r6, r1
    movs r1, #0             @ flags: C kept
    adcs r7, r7, r1

    @ column 1 += x1*y low; column 2 = x1*y high + carry; column 3 is 0
    adds r2, r2, r6
    adcs r7, r7, r1

    @ sums[1] += (0, r7, r2, r0)
    ldr r4, [r3, #24]
    adds r4, r4, r0
    str r4, [r3, #24]
    ldr r4, [r3, #28]
    adcs r4, r4, r2
    str r4, [r3, #28]
    ldr r4, [r3, #16]
    adcs r4, r4, r7
    str r4, [r3, #16]
    bcs .Lcarry_xy
    pop {r4-r7, pc}

    @ A carry into the top word of a sum: its words 95..64 passed 2^32,
    @ which a gate's sums never reach (x^2 < 2^94 for one point); kept
    @ out of the common path, where the not-taken branch costs one cycle.
.Lcarry_xx:
    ldr r0, [r3, #4]
    adds r0, r0, #1
    str r0, [r3, #4]
    b .Lxx_done
.Lcarry_xy:
    ldr r4, [r3, #20]
    adds r4, r4, #1
    str r4, [r3, #20]
    pop {r4-r7, pc}
    .size arith128_punkt_m0, . - arith128_punkt_m0

@ The waiting point of the sub-interval interrupt into the record:
@
@   uint32_t F1_offenen_punkt_addieren_m0(punkt* p, regression_64* r);
@
@ p: dauer (64 bits) at +0, ereignisse at +8, the byte offen at +12. When
@ offen is set it is cleared and n += 1, xi += dauer, yi += ereignisse,
@ sum_xi += xi, sum_yi += yi (each modulo 2^64); then, for xi < 2^47 and
@ yi < 2^32, arith128_punkt_m0 adds the products and 0 is returned; past
@ those limits 1 is returned and the caller adds them the portable way.
@ Without a waiting point: 0 at once. Carries into a high word that the
@ common case never meets go out of line; the record is moved with LDM/STM.
@ r: n at +0, xi +8, yi +16, sum_xi +24, sum_yi +32, sum_xi2 +40.

    .section .time_critical.F1_offenen_punkt_addieren_m0, "ax", %progbits
    .global F1_offenen_punkt_addieren_m0
    .type F1_offenen_punkt_addieren_m0, %function
    .thumb_func
F1_offenen_punkt_addieren_m0:
    ldrb r2, [r0, #12]
    cmp r2, #0
    beq .Lkein_punkt
    push {r4-r7, lr}
    ldm r0!, {r2-r4}        @ dauer (r3:r2), ereignisse r4; r0 -> offen
    movs r5, #0
    strb r5, [r0]           @ offen = 0

    ldr r5, [r1]            @ n, low word
    adds r5, r5, #1
    str r5, [r1]
    bcs .Ln_hoch
.Ln_weiter:
    adds r1, r1, #8
    ldm r1!, {r0, r5, r6, r7}   @ xi (r5:r0), yi (r7:r6)
    adds r0, r0, r2
    adcs r5, r5, r3
    adds r6, r6, r4
    bcs .Lyi_hoch
.Lyi_weiter:
    subs r1, r1, #16
    stm r1!, {r0, r5, r6, r7}   @ r1 -> sum_xi
    lsrs r2, r5, #15
    orrs r2, r2, r7
    bne .Lgross             @ xi >= 2^47 or yi >= 2^32

    @ yi < 2^32 from here on (r7 = 0)
    ldm r1!, {r2, r3, r4}   @ sum_xi (r3:r2), sum_yi low word r4; r1 -> sum_yi high
    adds r2, r2, r0
    adcs r3, r3, r5
    adds r4, r4, r6
    bcs .Lsy_hoch
.Lsy_weiter:
    subs r1, r1, #12
    stm r1!, {r2, r3, r4}   @ r1 -> sum_yi high word
    adds r3, r1, #4         @ sum_xi2, then sum_xiyi
    movs r1, r5
    movs r2, r6
    bl arith128_punkt_m0
    movs r0, #0
    pop {r4-r7, pc}

.Lkein_punkt:
    movs r0, #0
    bx lr
.Ln_hoch:
    ldr r5, [r1, #4]
    adds r5, r5, #1
    str r5, [r1, #4]
    b .Ln_weiter
.Lyi_hoch:
    adds r7, r7, #1
    b .Lyi_weiter
.Lsy_hoch:
    ldr r7, [r1]
    adds r7, r7, #1
    str r7, [r1]
    b .Lsy_weiter

    @ Past the kernel's limits: both sums in full, the products by the caller.
.Lgross:
    ldm r1!, {r2, r3}
    adds r2, r2, r0
    adcs r3, r3, r5
    subs r1, r1, #8
    stm r1!, {r2, r3}
    ldm r1!, {r2, r3}
    adds r2, r2, r6
    adcs r3, r3, r7
    subs r1, r1, #8
    stm r1!, {r2, r3}
    movs r0, #1
    pop {r4-r7, pc}
    .size F1_offenen_punkt_addieren_m0, . - F1_offenen_punkt_addieren_m0
