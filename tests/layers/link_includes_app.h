// The engine reaching up into the commands.
#pragma once
#include "base/token.h"
#include "app/monitor_commands.h"
