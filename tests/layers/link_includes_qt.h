// Qt below the platform layer.
#pragma once
#include <QString>
#include "record/cls_instrument.h"
