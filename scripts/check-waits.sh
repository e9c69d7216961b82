#!/usr/bin/env bash
# Fails when launcher code uses a waiting primitive built on libstdc++'s atomic wait.
# Without a futex (the Windows build) that wait can miss its wake-up and block for good:
# semaphores, latches, barriers, std::stop_callback (its destructor waits for a callback
# running on another thread) and condition_variable_any's stop_token overloads (they
# register one). A mutex with a std::condition_variable, or polling a stop_token, is safe.
set -u
root=${1:-$(dirname "$0")/..}
pattern='std::(counting_semaphore|binary_semaphore|latch|barrier|stop_callback|condition_variable_any)\b|#[[:space:]]*include[[:space:]]*<(semaphore|latch|barrier)>'
hits=$(grep -rnE "$pattern" "$root/src" "$root/tools" --include='*.cpp' --include='*.h' | grep -vE '^[^:]+:[0-9]+:[[:space:]]*//' || true)
if [ -n "$hits" ]; then
  echo "waits that can hang in the Windows build:"
  printf '%s\n' "$hits"
  exit 1
fi
echo "no atomic-wait primitives in the launcher's code"
