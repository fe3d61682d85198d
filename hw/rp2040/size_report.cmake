# Prints the size of the image: arm-none-eabi-size's table, then one line with
# flash = text + data (the initial values of .data are stored in flash) and
# RAM = data + bss, each against what the RP2040 board has.
# Usage: cmake -DELF=firmware.elf -DSIZE_TOOL=arm-none-eabi-size -P size_report.cmake
set(FLASH_BYTES 2097152)   # 2 MiB serial flash
set(RAM_BYTES 270336)      # 264 KiB SRAM

execute_process(COMMAND ${SIZE_TOOL} -B ${ELF} OUTPUT_VARIABLE table RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${SIZE_TOOL} failed on ${ELF}")
endif()
string(STRIP "${table}" table)
message("${table}")

if(NOT table MATCHES "\n[ \t]*([0-9]+)[ \t]+([0-9]+)[ \t]+([0-9]+)")
  message(FATAL_ERROR "cannot read the output of ${SIZE_TOOL}")
endif()
set(text ${CMAKE_MATCH_1})
set(data ${CMAKE_MATCH_2})
set(bss ${CMAKE_MATCH_3})
math(EXPR flash "${text} + ${data}")
math(EXPR ram "${data} + ${bss}")

# Percent with one decimal, in integers.
function(percent part whole out)
  math(EXPR tenths "(${part} * 1000 + ${whole} / 2) / ${whole}")
  math(EXPR whole_part "${tenths} / 10")
  math(EXPR frac "${tenths} % 10")
  set(${out} "${whole_part}.${frac}" PARENT_SCOPE)
endfunction()
percent(${flash} ${FLASH_BYTES} flash_pct)
percent(${ram} ${RAM_BYTES} ram_pct)
math(EXPR stack "${RAM_BYTES} - ${ram}")

message("${ELF}: flash ${flash} B (text ${text} + data ${data}) = ${flash_pct} % of 2 MiB; "
        "RAM ${ram} B (data ${data} + bss ${bss}) = ${ram_pct} % of 264 KiB; ${stack} B left for the stack")
