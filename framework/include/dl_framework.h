// Everything a test module builds on.
#pragma once
#include "dl_device.h"
#include "dl_library.h"
#include "dl_message_area.h"
#include "dl_module.h"
#include "dl_param_area.h"
#include "dl_params_classes.h"
#include "dl_records.h"
#include "dl_test_base.h"
#include "dl_test_table.h"
#include "dl_thread.h"
#include "zvx_eng.h"
#include "zvx_util.h"
