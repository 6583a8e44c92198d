#!/usr/bin/env bash
# Installs what this machine lacks for a set of make targets, from Debian's packages:
#   build  the binaries (make run, make build)
#   test   the whole suite of make test
#   ci     everything .ci/run does: sanitizers, fuzzing, the package, the playground
# As root it runs apt-get; otherwise it prints the one line that installs the missing packages
# and fails. Does nothing when everything is there.
set -euo pipefail
level=${1:-test}

missing=()
need_command() { command -v "$1" >/dev/null 2>&1 || missing+=("$2"); }
need_file() { compgen -G "$1" >/dev/null || missing+=("$2"); }

need_command cmake cmake
need_command g++ g++
need_command make make
need_command gzip gzip
need_file /usr/include/gtest/gtest.h libgtest-dev
need_file /usr/include/nlohmann/json.hpp nlohmann-json3-dev
if [ "$level" = test ] || [ "$level" = ci ]; then
  need_command valgrind valgrind
  need_command man man-db
  need_command nvim neovim # the language server's tests drive Neovim's own LSP client
  need_command vim vim # the editor tests run the Vim files in Vim as well as in Neovim
  need_command python3 python3 # the generated examples and the bench figures against the guide
fi
if [ "$level" = ci ]; then
  need_command clang++ clang
  need_file '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a' libclang-rt-14-dev
  need_command dpkg-deb dpkg
  need_command dpkg-shlibdeps dpkg-dev # the package's dependencies
  need_command lintian lintian
  # The playground: emscripten for the WebAssembly builds, node and npm for the node build, the
  # page's modules and the editor package; Chromium for the page tests.
  need_command emcmake emscripten
  need_command node nodejs
  need_command npm npm
  need_command chromium chromium
fi

[ ${#missing[@]} -eq 0 ] && exit 0
# Each package once, in the order first named.
mapfile -t packages < <(printf '%s\n' "${missing[@]}" | awk '!seen[$0]++')
if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
  echo "Installing ${packages[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q && apt-get install -y -q "${packages[@]}" </dev/null
else
  echo "stackrun needs these packages; install them with:" >&2
  echo "  sudo apt-get install ${packages[*]}" >&2
  exit 1
fi
