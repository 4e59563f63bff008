// clsConfIO against the configuration store library as built.
#include "foundation/confio.h"

#include <gtest/gtest.h>
