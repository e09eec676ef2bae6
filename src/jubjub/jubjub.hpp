// Everything of the Jubjub layer in one include.
#pragma once

#include "jubjub/constants.hpp"
#include "jubjub/curve.hpp"
#include "jubjub/edwards.hpp"
#include "jubjub/group_hash.hpp"
#include "jubjub/montgomery.hpp"
#include "jubjub/pedersen_hash.hpp"
#include "jubjub/redjubjub.hpp"
#include "jubjub/value_commitment.hpp"
