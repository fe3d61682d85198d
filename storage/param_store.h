// Save and recall of the parameter set in the EEPROM, in two groups.
#pragma once
#include <cstdint>

void lese_ee_F1_parameter();
void lese_ee_allgemein_parameter();
void schreibe_ee_F1_parameter();
void schreibe_ee_allgemein_parameter();
