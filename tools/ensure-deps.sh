#!/usr/bin/env bash
# Installs what the builds need when it is missing (Debian packages).
# As root it runs apt-get itself; otherwise it prints the one command to run.
set -euo pipefail

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
command -v clang++ >/dev/null || need+=(clang)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/ncurses.h ] || need+=(libncurses-dev)  # counter-sim --interactive
# libFuzzer's runtime (the fuzz target of `make test-fuzz`).
compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null || need+=(libclang-rt-dev)
command -v arm-none-eabi-g++ >/dev/null || need+=(gcc-arm-none-eabi)
[ -f /usr/lib/arm-none-eabi/newlib/nano.specs ] || [ -f /usr/lib/arm-none-eabi/lib/nano.specs ] || need+=(libnewlib-arm-none-eabi)
[ -f /usr/lib/arm-none-eabi/newlib/thumb/v6-m/nofp/libstdc++_nano.a ] || need+=(libstdc++-arm-none-eabi-newlib)
# counter-link (link/): the distribution's Python with pyserial, numpy, matplotlib, pytest.
for m in serial:python3-serial numpy:python3-numpy matplotlib:python3-matplotlib pytest:python3-pytest; do
  /usr/bin/python3 -I -c "import ${m%%:*}" 2>/dev/null || need+=("${m#*:}")
done
# The offline install test of counter-link: a virtual environment with pip,
# setuptools and wheel from the distribution.
for m in ensurepip:python3-venv setuptools:python3-setuptools wheel:python3-wheel; do
  /usr/bin/python3 -I -c "import ${m%%:*}" 2>/dev/null || need+=("${m#*:}")
done
# The SCPI test (tests/scpi/): PyVISA with its pure-Python backend.
for m in pyvisa:python3-pyvisa pyvisa_py:python3-pyvisa-py; do
  /usr/bin/python3 -I -c "import ${m%%:*}" 2>/dev/null || need+=("${m#*:}")
done

if [ ${#need[@]} -eq 0 ]; then
  exit 0
fi

cmd="apt-get update && apt-get install -y ${need[*]}"
if [ "$(id -u)" -eq 0 ]; then
  echo "installing: ${need[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
else
  echo "Missing packages: ${need[*]}"
  echo "Run as root:  $cmd"
  exit 1
fi
