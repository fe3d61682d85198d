// The settings menu: a main menu of two groups, each a ring of setting editors.
#pragma once
#include <cstdint>

#include "ui/menu_window.h"

// The settings menu; returns when the operator leaves it. The result is that
// of the group that ended it, or EDITOR_ENDE when left from the main menu.
uint8_t VN_TQ40_hauptmenue();
uint8_t menue_F1();
uint8_t menue_allgemein();
