/* Address helpers: parse "host", "host:port" or "[v6]:port", resolve with the system
 * resolver, and receive from a socket with a time-out. Stateless, any thread. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>

#ifdef __cplusplus
extern "C" {
#endif

/* host_out of qel_net_parse_config_address must hold at least this many bytes. */
#define QEL_NET_HOST_MAX 256
#define QEL_NET_ADDR_STORAGE 128

/* Resolves host and service (either may be null) into a_addr_out, which must hold
 * QEL_NET_ADDR_STORAGE bytes and is zeroed first. With a_passive a given host is taken
 * as a numeric address only. Returns the address length; -1 when a_addr_out is null;
 * -2 when resolution fails. *a_family_out (optional) gets the family, 0 on failure. */
int qel_net_resolve_host(const char *a_host, const char *a_service, bool a_passive, void *a_addr_out,
                         int *a_family_out);

/* Parses a configured address. Returns 0 when a_text is null or neither a_host_out nor
 * a_port_out is given; -1 for a misplaced "[", -2 for a misplaced "]", -3 for a host of
 * length 0 or above 256 or a port that is not a decimal number up to 65535. Without
 * a_addr_out returns the host length, otherwise the result of qel_net_resolve_host on
 * the host (passive, so numeric only) and the port. a_host_out: QEL_NET_HOST_MAX + 1 bytes. */
int qel_net_parse_config_address(const char *a_text, char *a_host_out, uint16_t *a_port_out, void *a_addr_out,
                                 int *a_family_out);

/* Waits at most a_timeout_ms for data and receives it. Returns the recv() result,
 * -2 on time-out, -1 when the wait failed or reported no readable data. */
int qel_net_recv(int a_fd, void *a_buf, size_t a_size, int a_timeout_ms);

#ifdef __cplusplus
}
#endif
