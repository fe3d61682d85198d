#include "tdc/tdc_link.h"
