/* Shared between SDK modules, not part of the public interface. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* strtod in the C locale: configuration and amount texts always use '.'. */
double qel_strtod_c(const char *a_text);

#ifdef __cplusplus
}
#endif
