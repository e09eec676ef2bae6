// Rolling a wallet back to an earlier scanned height, after the chain it
// scanned was reorganised above that height.
#pragma once

#include <cstdint>
#include <string>

#include "store/heights.hpp"

namespace kvolt::store {

// roll_back_to_height puts the wallet where it was right after scanning
// block `height`, so that the next scan continues with block height + 1:
//  - `blocks` rows above height and every witness row above it are removed;
//  - notes received in transactions mined above height are removed;
//  - transactions mined above height that the wallet created (`created` set)
//    become unmined (block and tx_index NULL) and keep their raw bytes, spent
//    marks and sent notes, so a later scan finds them mined again or the
//    expiry rule returns their notes; every other transaction mined above
//    height is removed, and the notes it spent are unspent again;
//  - the expiry rule is applied at height, as the scan of that block did.
//
// The height must lie between the lowest height rollback can reach and the
// last scanned block: the last scanned height minus kWitnessRetention (no
// lower than the checkpoint), and only where every note the wallet tracks
// still has its witness at that height. Anything else is refused with a
// WalletError and changes nothing; "Must scan blocks first" when no block is
// stored. Rolling back to the last scanned height changes nothing.
//
// Everything happens in one "BEGIN IMMEDIATE" transaction: an error or a
// killed process leaves all of it or none of it.
void roll_back_to_height(const std::string& path, std::int32_t height);

}  // namespace kvolt::store
