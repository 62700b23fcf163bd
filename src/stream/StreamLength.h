// The stream's length and average byte rate, worked out from the packet
// index, and kept up to date as the fragments of a file still arriving are
// indexed.
#pragma once

#include "index/StreamRecord.h"
#include "mp4/FragmentScan.h"

// lengthBytes and byteRate from the indexed packets (a decoder is
// configured). While more fragments may come, a track whose 'mehd'
// declares a longer duration than the packets indexed so far reports that
// duration as its length.
void ComputeLengthAndRate(StreamRecord& record);

// Indexes the fragments that have arrived since the last call, and updates
// the length and rate.
FragmentProgress ExtendStreamIndex(StreamRecord& record);
