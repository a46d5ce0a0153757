/* The baseline for the helper's status figures: the same exchange (one line in, one fixed line
 * out, then the connection closes) with nothing behind it. Thread per connection, like the helper.
 */
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

static const char kAnswer[] =
    "{\"ok\":true,\"status\":{\"version\":\"0.1.0\",\"protocol\":1,\"state\":\"down\",\"rx_bytes\":"
    "0,"
    "\"tx_bytes\":0,\"handshake_age_sec\":null,\"connected_at\":null,\"error\":null,\"start_ms\":"
    "null,"
    "\"first_answer_ms\":null}}\n";

/* Reads into an 8 KiB buffer and sends kAnswer once for each read whose new bytes hold a '\n',
   however many lines they carry, then starts the buffer over; it ends on close, a read error, a
   failed send or 8192 bytes with no newline. */
static void* serve(void* arg) {
  int fd = (int)(intptr_t)arg;
  char buf[8192];
  size_t have = 0;
  for (;;) {
    ssize_t n = read(fd, buf + have, sizeof buf - have);
    if (n <= 0) break;
    size_t start = have;
    have += (size_t)n;
    if (memchr(buf + start, '\n', (size_t)n)) {
      /* MSG_NOSIGNAL turns a vanished peer into a failed send rather than SIGPIPE killing the
         whole server. */
      if (send(fd, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL) < 0) break;
      have = 0;
    } else if (have == sizeof buf) {
      break;
    }
  }
  close(fd);
  return NULL;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: kestrun-bench-echo SOCKET\n");
    return 2;
  }
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_un addr;
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  /* The memset leaves the path NUL-terminated even when a long one is cut short. */
  strncpy(addr.sun_path, argv[1], sizeof addr.sun_path - 1);
  /* Removes a socket file left by an earlier run, which would make bind fail. */
  unlink(argv[1]);
  if (bind(listener, (struct sockaddr*)&addr, sizeof addr) != 0 || listen(listener, 4096) != 0) {
    perror("kestrun-bench-echo");
    return 1;
  }
  for (;;) {
    int fd = accept(listener, NULL, NULL);
    if (fd < 0) continue;
    pthread_t t;
    if (pthread_create(&t, NULL, serve, (void*)(intptr_t)fd) != 0) {
      close(fd);
      continue;
    }
    /* Detached, so each thread's resources are freed when serve returns without a join. */
    pthread_detach(t);
  }
}
