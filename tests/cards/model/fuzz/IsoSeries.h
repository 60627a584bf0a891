// The fixed series of card operations that the card-answer fuzz target runs and whose answers
// the seed recorder takes from the simulated card (support/cards/SimCardBench.h, isoTestImage):
// path selection, FCI, file size, whole-file, offset and BER object reads, records, writes, the
// three PIN commands and the protocol probe, of the ISO layer and the card base.
#pragma once

#include "support/cards/IsoTestCard.h"

// The first byte of a seed: how the card object starts.
enum IsoSeriesFlags {
    // The card speaks T=0 (else T=1).
    isoSeriesT0 = 1,
    // The protocol probe starts from the other protocol (else from the card's own).
    isoSeriesProbeOther = 2,
    // The protocol probe starts from an undefined protocol: the reader slot decides.
    isoSeriesProbeUndefined = 4,
};

// Runs the series on the card (its protocol is set from flags first). The operations' results
// do not matter; they must only end.
void runIsoSeries(IsoTestCard& card, int flags);
