#include "alac/arm/NeonKernels.h"

void UseNeonKernels(AlacKernels&) {}
