// The higher layer using the lower one, as it may.
#pragma once
#include <string>
#include "low/low.hpp"
#include "high_detail.hpp"
