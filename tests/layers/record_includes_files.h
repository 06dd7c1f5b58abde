// A record header reaching up into the program files.
#pragma once
#include "record/cls_instrument.h"
#include "files/seq_file.h"
