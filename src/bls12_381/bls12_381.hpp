// Everything of the BLS12-381 layer: Fq2, Fq6, Fq12, G1, G2 and the pairing.
#pragma once

#include "bls12_381/fq12.hpp"
#include "bls12_381/fq2.hpp"
#include "bls12_381/fq6.hpp"
#include "bls12_381/g1.hpp"
#include "bls12_381/g2.hpp"
#include "bls12_381/group_error.hpp"
#include "bls12_381/pairing.hpp"
