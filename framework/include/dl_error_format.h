// The error stream a module writes for the front end.
#pragma once
#include "contract/error_stream.h"
