// The plain-text form in which the virtual board prints what the display shows
// and what the serial line carries.
#pragma once
#include <string>

namespace sim {

// Printable ASCII stays as it is; every other byte, and the backslash itself
// (a yen sign on the display's character set), becomes \xNN, so the user
// glyphs and the sigma read \x01 \x02 \x03 \xe5 and the text stays unambiguous.
std::string printable_text(const std::string& bytes);

}  // namespace sim
