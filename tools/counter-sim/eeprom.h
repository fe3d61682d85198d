// counter-sim's parameter EEPROM: the options --eeprom, --no-eeprom and
// --power-cut-after-writes, the `eeprom` trace, the EEPROM lines of --state,
// and the file that keeps the memory's contents from one run to the next.
#pragma once
#include <iosfwd>
#include <string>
#include <vector>

#include "tools/counter-sim/options.h"

std::vector<Option> eeprom_options();

// After the command line: checks the options together and loads the file
// (creating it erased when missing) into the board's options. Returns an
// error message, empty when fine.
std::string load_eeprom_file(Settings& settings);
// Before the run: with `--trace eeprom` one line per completed transfer.
void attach_eeprom_output(sim::Board& board, const Settings& settings);
// After the run (also one stopped by the model or by a power cut): the
// contents go back to the file. Returns an error message, empty when fine.
std::string save_eeprom_file(sim::Board& board, const Settings& settings);
// With --state: "EEPROM <addr> <16 hex bytes>" for the whole array.
void print_eeprom_state(sim::Board& board, std::ostream& out);
