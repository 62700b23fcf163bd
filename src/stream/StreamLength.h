// The stream's length and average byte rate, worked out from the packet
// index, and kept up to date as packets that come later are indexed.
#pragma once

#include "index/ContainerTrack.h"
#include "stream/StreamRecord.h"

// lengthBytes and byteRate from the played frames (a decoder is
// configured). While more packets may come, a container that declares the
// whole track's duration ahead of its packets has that as the length when
// it is longer than the packets indexed so far.
void ComputeLengthAndRate(StreamRecord& record);

// Has the container reader index what has arrived since the last call, and
// updates the length and rate; kFinished once no more will come, after
// which the reader's state is released.
IndexGrowth ExtendStreamIndex(StreamRecord& record);
