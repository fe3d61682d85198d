// The operator interface: the key reader (the scan it reads sits beside the
// display bus in display/key_scan), the settings menu and its editors.
#pragma once
#include "ui/choice_editors.h"
#include "ui/key_input.h"
#include "ui/menus.h"
#include "ui/number_editors.h"
