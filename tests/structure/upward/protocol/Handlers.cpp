// An answer handler that reaches up into the store: the check must refuse it.
#include "protocol/Records.h"
#include "store/MarketStore.h"
