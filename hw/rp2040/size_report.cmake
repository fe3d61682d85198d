# Prints the size of the image from its sections (arm-none-eabi-size -A):
# flash = everything linked at flash addresses plus the initial values of
# .data (code that runs from SRAM included), RAM = .data and .bss, each against
# what the RP2040 board has.
# Usage: cmake -DELF=firmware.elf -DSIZE_TOOL=arm-none-eabi-size -P size_report.cmake
set(FLASH_BASE 268435456)  # 0x10000000
set(FLASH_BYTES 2097152)   # 2 MiB serial flash
set(SRAM_BASE 536870912)   # 0x20000000
set(RAM_BYTES 270336)      # 264 KiB SRAM

execute_process(COMMAND ${SIZE_TOOL} -A ${ELF} OUTPUT_VARIABLE table RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${SIZE_TOOL} failed on ${ELF}")
endif()
string(STRIP "${table}" table)
message("${table}")

set(in_flash 0)
set(data 0)
set(bss 0)
string(REPLACE "\n" ";" rows "${table}")
foreach(row IN LISTS rows)
  if(row MATCHES "^(\\.[A-Za-z0-9_.]+)[ \t]+([0-9]+)[ \t]+([0-9]+)")
    set(name ${CMAKE_MATCH_1})
    set(size ${CMAKE_MATCH_2})
    set(addr ${CMAKE_MATCH_3})
    if(name STREQUAL ".bss")
      math(EXPR bss "${bss} + ${size}")
    elseif(addr GREATER_EQUAL SRAM_BASE)
      math(EXPR data "${data} + ${size}")   # SRAM contents loaded from flash
    elseif(addr GREATER_EQUAL FLASH_BASE)
      math(EXPR in_flash "${in_flash} + ${size}")
    endif()
  endif()
endforeach()
math(EXPR flash "${in_flash} + ${data}")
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

message("${ELF}: flash ${flash} B (code and constants ${in_flash} + SRAM image ${data}) = ${flash_pct} % of 2 MiB; "
        "RAM ${ram} B (data and SRAM code ${data} + bss ${bss}) = ${ram_pct} % of 264 KiB; ${stack} B left for the stack")
