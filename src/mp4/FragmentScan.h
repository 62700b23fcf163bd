// The movie fragments of a fragmented track: the top-level boxes after the
// track description are read in file order, 'mdat' payloads skipped unread,
// and the packets of each 'moof' that belong to the track are appended to
// the packet index.
#pragma once

#include <cstdint>

#include "host/HostInterface.h"
#include "index/ContainerTrack.h"
#include "mp4/EditList.h"
#include "mp4/Mp4Track.h"
#include "source/BlockReader.h"

// The track whose fragments are read and the index their packets go to.
struct FragmentSink {
    const FragmentTrack& fragments;
    PacketIndex& index;
    bool& outOfMemory;  // set when the index could not grow
};

// Reads on from fragments.nextBox as far as the file's data is there: to
// the end of a complete file, to the end of what has arrived of a file
// still arriving (a 'moof' is read only once all of it is there). Moves the
// file. Damage (a box that does not fit, a fragment that cannot be
// followed) ends the fragments: the stream ends after the last packet
// indexed before it.
// kGrew when packets were added, kWaiting when the next box has not
// arrived, kFinished when no more fragments will come (fragments.open is
// then false).
IndexGrowth ExtendFragmentIndex(HostFile file, FragmentTrack& fragments, PacketIndex& index);

// The reader's means of indexing the fragments of an arriving file later:
// a copy of the track's fragment state over the file, and the track's edit,
// which it settles in the index as the fragments show the media's length
// (EditList.h). Null when memory runs out.
IndexExtender* CreateFragmentExtender(HostFile file, const FragmentTrack& fragments, const MovieEdit& edit,
                                      const PacketIndex& index);

// Reads one 'moof' whose header starts at moofStart and whose children,
// payloadBytes of them, are the reader's next bytes (all of them have
// arrived); fileEnd is the file's end when known, else all ones. Takes
// nothing beyond the payload from the reader. False when the fragment is
// damaged, cannot be followed or memory runs out; the packets of its runs
// that were read whole stay indexed.
bool ReadMovieFragment(const FragmentSink& target, BlockReader& moof, uint64_t moofStart,
                       uint64_t payloadBytes, uint64_t fileEnd);
