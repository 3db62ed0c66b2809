#!/usr/bin/env bash
# Caseloom.exe must not wait on its threads' ends. A thread_local with a destructor makes libstdc++
# keep each thread's destructors under a winpthreads key: created when the first such thread_local
# is made, deleted at exit, both under the key lock that every ending thread takes, and those
# destructors release the module, which takes the loader lock, while holding it. Under load both
# waits were seen to last for ever: a collection stopped at its first use, and a tool that had
# sent its package never ended. So no such thread_local is linked: a thread keeps only plain
# values, and a cache with a destructor lives in an object of its own.
set -euo pipefail
exe=$1
symbols=$(i686-w64-mingw32-nm "$exe")
if grep -qE ' T ___cxa_thread_atexit$' <<< "$symbols"; then
    echo "FAIL: $exe carries __cxa_thread_atexit: a thread_local with a destructor is linked"
    exit 1
fi
echo "no thread-exit destructors: $exe"
