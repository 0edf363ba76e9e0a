/*
 * Splits configured address text into a host and an optional port, resolves names with
 * getaddrinfo, and reads from a socket after waiting on it with poll. qel_net_parse_config_address
 * checks the text itself. When an address buffer is given, it passes the host and port to
 * qel_net_resolve_host in passive mode, so the host must then be numeric. The functions keep no
 * state of their own.
 */
#include "qel_net.h"

#include <errno.h>
#include <netdb.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>

#include "qel_common.h"

#define LOG_TAG "qel_net"

int qel_net_resolve_host(const char *a_host, const char *a_service, bool a_passive, void *a_addr_out, int *a_family_out)
{
    if (!a_addr_out) {
        log_it_fl(QEL_LOG_WARNING, "%s", "Required storage is not provided");
        return -1;
    }
    memset(a_addr_out, 0, QEL_NET_ADDR_STORAGE);
    if (a_family_out)
        *a_family_out = 0;

    /* With a host, passive mode accepts only a numeric address, while active mode also asks for
       the canonical name, IPv4-mapped results and only the families configured here; without a
       host, AI_PASSIVE yields the wildcard address. */
    struct addrinfo hints = {.ai_family = AF_UNSPEC, .ai_socktype = SOCK_STREAM};
    if (a_host)
        hints.ai_flags = a_passive ? AI_NUMERICHOST : (AI_CANONNAME | AI_V4MAPPED | AI_ADDRCONFIG);
    else
        hints.ai_flags =
            a_passive ? (AI_PASSIVE | AI_NUMERICHOST) : (AI_PASSIVE | AI_CANONNAME | AI_V4MAPPED | AI_ADDRCONFIG);
    /* A given service must be numeric, so no service-name lookup happens. */
    if (a_service)
        hints.ai_flags |= AI_NUMERICSERV;

    struct addrinfo *res = NULL;
    int rc = getaddrinfo(a_host, a_service, &hints, &res);
    if (rc != 0 || !res) {
        log_it(QEL_LOG_ERROR, "getaddrinfo() failed, error %d \"%s\"", rc, gai_strerror(rc));
        if (res)
            freeaddrinfo(res);
        return -2;
    }
    /* An address longer than the storage is cut to QEL_NET_ADDR_STORAGE bytes, and the returned
       length is what was copied. */
    int len = (int)res->ai_addrlen;
    if (len > QEL_NET_ADDR_STORAGE)
        len = QEL_NET_ADDR_STORAGE;
    memcpy(a_addr_out, res->ai_addr, (size_t)len);
    if (a_family_out)
        *a_family_out = res->ai_family;
    freeaddrinfo(res);
    return len;
}

/* A port is only its decimal digits; anything else used to be narrowed into a wrong port
 * silently, so it is rejected here. */
static int s_parse_port(const char *a_text, uint16_t *a_port)
{
    /* An empty port text is rejected rather than read as port 0. */
    if (!*a_text)
        return -1;
    unsigned long v = 0;
    for (const char *p = a_text; *p; p++) {
        if (*p < '0' || *p > '9')
            return -1;
        v = v * 10 + (unsigned long)(*p - '0');
        /* Checked after every digit so v never grows far past the range: for "70000" v goes 7, 70,
           700, 7000, 70000 and fails on the last step. */
        if (v > 65535)
            return -1;
    }
    *a_port = (uint16_t)v;
    return 0;
}

int qel_net_parse_config_address(const char *a_text, char *a_host_out, uint16_t *a_port_out, void *a_addr_out,
                                 int *a_family_out)
{
    if (!a_text || (!a_host_out && !a_port_out)) {
        log_it_fl(QEL_LOG_WARNING, "%s", "Required args are not provided");
        return 0;
    }
    const char *last_colon = strrchr(a_text, ':');
    const char *close = strrchr(a_text, ']');
    const char *host = a_text;
    size_t host_len = 0;
    const char *port_text = NULL;

    if (!last_colon || last_colon == strchr(a_text, ':')) {
        /* no colon, or exactly one */
        if (a_text[0] == '[')
            return -1;
        if (close)
            return -2;
        host_len = last_colon ? (size_t)(last_colon - a_text) : strlen(a_text);
        port_text = last_colon ? last_colon + 1 : NULL;
    } else if (a_text[0] == '[') {
        /* For "[::1]:443" the last colon follows the closing bracket, giving host "::1"; in
           "[::1]" it lies inside, so -1 is returned. */
        if (!close || last_colon < close)
            return -1;
        host = a_text + 1;
        host_len = (size_t)(close - host);
        port_text = last_colon + 1;
    } else {
        /* Several colons without a leading bracket are a bare IPv6 host with no port, e.g. "::1"
           keeps all three bytes. */
        if (close)
            return -2;
        host_len = strlen(a_text);
    }

    uint16_t port = 0;
    if (host_len == 0 || host_len > QEL_NET_HOST_MAX) {
        log_it(QEL_LOG_ERROR, "Can't parse config string \"%s\", invalid address size %d", a_text, (int)host_len);
        return -3;
    }
    if (port_text && s_parse_port(port_text, &port) != 0) {
        log_it(QEL_LOG_ERROR, "Can't parse config string \"%s\", invalid port \"%s\"", a_text, port_text);
        return -3;
    }
    if (a_port_out)
        *a_port_out = port;
    char host_buf[QEL_NET_HOST_MAX + 1];
    memcpy(host_buf, host, host_len);
    host_buf[host_len] = '\0';
    if (a_host_out)
        memcpy(a_host_out, host_buf, host_len + 1);
    if (!a_addr_out)
        return (int)host_len;
    char port_buf[8];
    snprintf(port_buf, sizeof(port_buf), "%u", (unsigned)port);
    /* Port 0, whether absent or written as "0", passes no service to the resolver. */
    return qel_net_resolve_host(host_buf, port ? port_buf : NULL, true, a_addr_out, a_family_out);
}

int qel_net_recv(int a_fd, void *a_buf, size_t a_size, int a_timeout_ms)
{
    struct pollfd pfd = {.fd = a_fd, .events = POLLIN};
    int n = poll(&pfd, 1, a_timeout_ms);
    if (n == 0)
        return -2;
    if (n < 0 || !(pfd.revents & POLLIN))
        return -1;
    ssize_t got = recv(a_fd, a_buf, a_size, 0);
    if (got <= 0)
        printf("[s_recv] recv()->%d, errno: %d\n", (int)got, errno);
    return (int)got;
}
