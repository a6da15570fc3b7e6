// The disk module's test tables, one per kind of drive and system family:
// a row a test, in the order the tests get their ids.
#pragma once
#include "dl_test_table.h"

// Windows 9x, through the disk driver.
extern const DLTestTable kDisketteTests;
extern const DLTestTable kIdeDiskTests;
// Windows NT: diskettes, hard drives and USB CD/DVD drives.
extern const DLTestTable kDisketteNtTests;
extern const DLTestTable kIdeDiskNtTests;
