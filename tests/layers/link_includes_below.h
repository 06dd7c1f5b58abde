// Includes only what lies below it.
#pragma once
#include <string>
#include "base/token.h"
#include "record/cls_instrument.h"
#include "link/port.h"
