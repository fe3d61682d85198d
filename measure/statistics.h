// Running statistics of the shown results: count, mean, extremes, deviation.
#pragma once
#include <cstdint>
