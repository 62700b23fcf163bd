// PCM for the generator to encode: silence, steady tones, noise of every
// loudness, sparse clicks and full-scale extremes, so the coder meets small
// and large residuals, zero runs and escapes.
#pragma once

#include <cstdint>

#include "alac_gen/GenChoices.h"

// n samples, each a signed value of `width` bits (1..32).
void MakeSignal(GenChoices& choices, int32_t* out, uint32_t n, uint32_t width);

// A second channel near the first (a stereo image): first plus a little
// noise, clamped to the width.
void MakeCompanion(GenChoices& choices, const int32_t* first, int32_t* out, uint32_t n, uint32_t width);
