/* Atomic fields in records that C++ code (the tests, the Qt side) also includes. The two
 * spellings have the same size and layout for the lock-free types used here. */
#pragma once

#ifdef __cplusplus
#include <atomic>
#define QEL_ATOMIC(type) std::atomic<type>
#else
#include <stdatomic.h>
#define QEL_ATOMIC(type) _Atomic(type)
#endif
