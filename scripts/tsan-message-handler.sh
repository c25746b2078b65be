#!/usr/bin/env bash
# Builds the message-handler test with ThreadSanitizer and runs it: changing
# the handler while four threads report must show no data race.
#   scripts/tsan-message-handler.sh [BUILD_DIR]   (default build-tsan)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build-tsan}
mkdir -p "$out"
${CXX_TSAN:-clang++} -std=c++20 -O1 -g -fsanitize=thread -Iinclude -Idecoder \
  tests/interface/message_handler_test.cpp decoder/support/error_message.cpp \
  -lgtest -lgtest_main -pthread -o "$out/message_handler_tsan"
TSAN_OPTIONS="halt_on_error=1" "$out/message_handler_tsan"
