/*
 * Constant-time checking in the algorithm kits (internal to the SDK).
 *
 * The kits must not let a secret (a key, a drawn random byte, a value made from them)
 * decide a branch or a memory address. The constant-time test runs them under valgrind's
 * memcheck with the private key and every random byte marked undefined, so any such
 * decision is reported as a use of uninitialised data. Where a value made from secrets
 * becomes public by design (a rejection decision, a seed or challenge that the output
 * publishes, an output itself), the kit says so with QEL_CT_PUBLIC, right there and only
 * there; from then on memcheck treats those bytes as known.
 *
 * QEL_CT_PUBLIC(addr, len) takes an lvalue's address (the compiler keeps the value in
 * memory across the call) and the number of bytes. It is a valgrind client request only in
 * the test's own build of the SDK (QEL_CT_CHECK); everywhere else it is empty, so the marks
 * cost nothing in the hot loops where some of them sit.
 */
#ifndef QEL_CT_INTERNAL_H
#define QEL_CT_INTERNAL_H

#ifdef QEL_CT_CHECK
#include <valgrind/memcheck.h>
#define QEL_CT_PUBLIC(addr, len) ((void)VALGRIND_MAKE_MEM_DEFINED((addr), (len)))
#else
#define QEL_CT_PUBLIC(addr, len) ((void)(addr), (void)(len))
#endif

#endif /* QEL_CT_INTERNAL_H */
