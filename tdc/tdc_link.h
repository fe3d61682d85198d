// The AS6501 time-to-digital converter on SPI1.
#pragma once
#include <cstdint>
