#include "ftpfixture.h"
