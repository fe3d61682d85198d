#!/usr/bin/env bash
# Verifies the RP2040 image in a build directory (default build/rp2040);
# the checks are in check-image.mjs.
set -euo pipefail
exec node "$(dirname "$0")/check-image.mjs" "${1:-build/rp2040}"
