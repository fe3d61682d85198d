/* The flash interface as the boot block sets it up: the SSI's SCK divider
   (SCK = clk_sys / divider) and the RX sample delay in clk_sys cycles.
   Plain defines: included by boot2.S and by host tools that report them. */
#pragma once

#define BOOT2_SCK_DIVIDER 6
#define BOOT2_RX_SAMPLE_DELAY 1
