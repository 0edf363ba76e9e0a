/* Calls what the constant-time kits must not: test_sdk_ct_kit_symbols first makes sure that
 * it finds this call, so that a change in nm's output cannot make it pass unread. */
#include <math.h>

long long ct_symbols_probe(double x);

long long ct_symbols_probe(double x) { return llrint(x); }
