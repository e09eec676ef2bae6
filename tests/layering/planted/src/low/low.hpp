// The lower layer reaching up: the include the check must refuse.
#pragma once
#include "high/high.hpp"
