// The setjmp that libjpeg's error exit returns to. No frame between the
// error exit and the owning function has anything to destroy, so the jump
// only restores registers, as longjmp does on POSIX. On 64-bit MinGW,
// <csetjmp>'s setjmp hands longjmp the frame address for a stack unwind by
// the system's exception machinery instead; GCC's frame address is not what
// that machinery calls the frame, and optimised code then returns into a
// wrong frame (seen under -O3: a corrupted stack in the caller). A null
// frame asks msvcrt's longjmp for the plain register restore.
#pragma once

#include <csetjmp>

#if defined(__MINGW64__)
#define ZUR_SETJMP(buffer) _setjmp((buffer), nullptr)
#else
#define ZUR_SETJMP(buffer) setjmp(buffer)
#endif
