// A folder of code that was given no layer.
#include "platform/Clock.h"
