// The front end's error record and list as a module calls them.
#pragma once
#include "contract/error_list.h"
