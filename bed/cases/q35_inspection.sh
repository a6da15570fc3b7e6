#!/usr/bin/env bash
# The inspection module on the ICH9 PC: as on the i440FX, with its own tables.
. "$(dirname "$0")/../lib.sh"
. "$(dirname "$0")/../insp_checks.sh"
insp_run q35 300
insp_check
finish
