// Preloaded into vde_switch and wirefilter by the line bench: every Unix
// datagram socket they open gets 8 MB send and receive buffers. With the
// default buffers the hop between the two drops packets in bursts of TCP
// (the datagram queue overflows) although no loss is configured.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sys/socket.h>

static const int kBuffer = 8 * 1024 * 1024;

static void widen(int fd) {
  setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &kBuffer, sizeof kBuffer);
  setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &kBuffer, sizeof kBuffer);
}

int socket(int domain, int type, int protocol) {
  static int (*real)(int, int, int);
  if (!real) real = (int (*)(int, int, int))dlsym(RTLD_NEXT, "socket");
  int fd = real(domain, type, protocol);
  if (fd >= 0 && domain == AF_UNIX && (type & 0xf) == SOCK_DGRAM) widen(fd);
  return fd;
}

// A buffer size the program sets itself is raised to the same floor.
int setsockopt(int fd, int level, int name, const void* value, socklen_t length) {
  static int (*real)(int, int, int, const void*, socklen_t);
  if (!real) real = (int (*)(int, int, int, const void*, socklen_t))dlsym(RTLD_NEXT, "setsockopt");
  if (level == SOL_SOCKET && (name == SO_SNDBUF || name == SO_RCVBUF) && length == sizeof(int) &&
      *(const int*)value < kBuffer) {
    int forced = name == SO_SNDBUF ? SO_SNDBUFFORCE : SO_RCVBUFFORCE;
    return real(fd, level, forced, &kBuffer, sizeof kBuffer);
  }
  return real(fd, level, name, value, length);
}
