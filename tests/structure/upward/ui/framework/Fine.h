// Same layer and below: allowed.
#include "ui/framework/Layer.h"
#include "settings/ColorScheme.h"
