// The socket layer: one non-blocking IPv4 UDP socket over POSIX, with the
// error names the network client prints taken from the Windows Sockets codes.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/mem.h"
#include "race/net.h"

// Wraps the socket calls so that callers see plain return values plus one shared error string.
// Resolving and opening set the started flag first; a resolved address record then goes to the
// send call, and the receive call fills the same kind of record with the sender. System failures
// pass from errno through a code table to a name or number in g_sock_last_error, which those calls
// clear on entry. A return of -1 with that string still null means the send or receive was
// interrupted or would have blocked, so it is no real failure.
int g_sock_started = 0;
const char *g_sock_last_error = nullptr;

namespace {

// Backs g_sock_last_error for codes without a name, so the next such code overwrites the text an
// earlier pointer shows. Sixteen bytes hold the longest int, "-2147483648", and its terminator.
char s_error_number[16];

struct ErrorName {
  int code;
  const char *name;
};
// Searched from the top by exact code, so the order carries no meaning. 10004 and 10035 have no
// row because sock_set_error_code returns before the search for them.
constexpr ErrorName kErrorNames[] = {
    {6, "WSA_INVALID_HANDLE"},
    {8, "WSA_NOT_ENOUGH_MEMORY"},
    {87, "WSA_INVALID_PARAMETER"},
    {995, "WSA_OPERATION_ABORTED"},
    {996, "WSA_IO_INCOMPLETE"},
    {997, "WSA_IO_PENDING"},
    {10009, "WSAEBADF"},
    {10013, "WSAEACCES"},
    {10014, "WSAEFAULT"},
    {10022, "WSAEINVAL"},
    {10024, "WSAEMFILE"},
    {10036, "WSAEINPROGRESS"},
    {10037, "WSAEALREADY"},
    {10038, "WSAENOTSOCK"},
    {10039, "WSAEDESTADDRREQ"},
    {10040, "WSAEMSGSIZE"},
    {10041, "WSAEPROTOTYPE"},
    {10042, "WSAENOPROTOOPT"},
    {10043, "WSAEPROTONOSUPPORT"},
    {10044, "WSAESOCKTNOSUPPORT"},
    {10045, "WSAEOPNOTSUPP"},
    {10046, "WSAEPFNOSUPPORT"},
    {10047, "WSAEAFNOSUPPORT"},
    {10048, "WSAEADDRINUSE"},
    {10049, "WSAEADDRNOTAVAIL"},
    {10050, "WSAENETDOWN"},
    {10051, "WSAENETUNREACH"},
    {10052, "WSAENETRESET"},
    {10053, "WSAECONNABORTED"},
    {10054, "WSAECONNRESET"},
    {10055, "WSAENOBUFS"},
    {10056, "WSAEISCONN"},
    {10057, "WSAENOTCONN"},
    {10058, "WSAESHUTDOWN"},
    {10059, "WSAETOOMANYREFS"},
    {10060, "WSAETIMEDOUT"},
    {10061, "WSAECONNREFUSED"},
    {10062, "WSAELOOP"},
    {10063, "WSAENAMETOOLONG"},
    {10064, "WSAEHOSTDOWN"},
    {10065, "WSAEHOSTUNREACH"},
    {10066, "WSAENOTEMPTY"},
    {10067, "WSAEPROCLIM"},
    {10068, "WSAEUSERS"},
    {10069, "WSAEDQUOT"},
    {10070, "WSAESTALE"},
    {10071, "WSAEREMOTE"},
    {10091, "WSASYSNOTREADY"},
    {10092, "WSAVERNOTSUPPORTED"},
    {10093, "WSANOTINITIALISED"},
    {10101, "WSAEDISCON"},
    {10102, "WSAENOMORE"},
    {10103, "WSAECANCELLED"},
    {10104, "WSAEINVALIDPROCTABLE"},
    {10105, "WSAEINVALIDPROVIDER"},
    {10106, "WSAEPROVIDERFAILEDINIT"},
    {10107, "WSASYSCALLFAILURE"},
    {10108, "WSASERVICE_NOT_FOUND"},
    {10109, "WSATYPE_NOT_FOUND"},
    {10110, "WSA_E_NO_MORE"},
    {10111, "WSA_E_CANCELLED"},
    {10112, "WSAEREFUSED"},
    {11001, "WSAHOST_NOT_FOUND"},
    {11002, "WSATRY_AGAIN"},
    {11003, "WSANO_RECOVERY"},
    {11004, "WSANO_DATA"},
    {11005, "WSA_QOS_RECEIVERS"},
    {11006, "WSA_QOS_SENDERS"},
    {11007, "WSA_QOS_NO_SENDERS"},
    {11008, "WSA_QOS_NO_RECEIVERS"},
    {11009, "WSA_QOS_REQUEST_CONFIRMED"},
    {11010, "WSA_QOS_ADMISSION_FAILURE"},
    {11011, "WSA_QOS_POLICY_FAILURE"},
    {11012, "WSA_QOS_BAD_STYLE"},
    {11013, "WSA_QOS_BAD_OBJECT"},
    {11014, "WSA_QOS_TRAFFIC_CTRL_ERROR"},
    {11015, "WSA_QOS_GENERIC_ERROR"},
    {11016, "WSA_QOS_ESERVICETYPE"},
    {11017, "WSA_QOS_EFLOWSPEC"},
    {11018, "WSA_QOS_EPROVSPECBUF"},
    {11019, "WSA_QOS_EFILTERSTYLE"},
    {11020, "WSA_QOS_EFILTERTYPE"},
    {11021, "WSA_QOS_EFILTERCOUNT"},
    {11022, "WSA_QOS_EOBJLENGTH"},
    {11023, "WSA_QOS_EFLOWCOUNT"},
    {11024, "WSA_QOS_EUNKOWNPSOBJ"},
    {11025, "WSA_QOS_EPOLICYOBJ"},
    {11026, "WSA_QOS_EFLOWDESC"},
    {11027, "WSA_QOS_EPSFLOWSPEC"},
    {11028, "WSA_QOS_EPSFILTERSPEC"},
    {11029, "WSA_QOS_ESDMODEOBJ"},
    {11030, "WSA_QOS_ESHAPERATEOBJ"},
    {11031, "WSA_QOS_RESERVED_PETYPE"},
};

// errno values and the Windows Sockets codes callers know them by.
constexpr int kErrnoCodes[][2] = {
    {EINTR, 10004},        {EBADF, 10009},           {EACCES, 10013},
    {EFAULT, 10014},       {EINVAL, 10022},          {EMFILE, 10024},
    {EAGAIN, 10035},       {EWOULDBLOCK, 10035},     {EINPROGRESS, 10036},
    {EALREADY, 10037},     {ENOTSOCK, 10038},        {EDESTADDRREQ, 10039},
    {EMSGSIZE, 10040},     {EPROTOTYPE, 10041},      {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},
    {EPFNOSUPPORT, 10046}, {EAFNOSUPPORT, 10047},    {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050},       {ENETUNREACH, 10051},
    {ENETRESET, 10052},    {ECONNABORTED, 10053},    {ECONNRESET, 10054},
    {ENOBUFS, 10055},      {EISCONN, 10056},         {ENOTCONN, 10057},
    {ESHUTDOWN, 10058},    {ETOOMANYREFS, 10059},    {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061}, {ELOOP, 10062},           {ENAMETOOLONG, 10063},
    {EHOSTDOWN, 10064},    {EHOSTUNREACH, 10065},    {ENOTEMPTY, 10066},
    {EUSERS, 10068},       {EDQUOT, 10069},          {ESTALE, 10070},
    {EREMOTE, 10071},      {ENOMEM, 8},
};

// POSIX sockets need no start-up; the flag keeps the layer's contract.
void sock_startup(void) {
  if (!g_sock_started) g_sock_started = 1;
}

}  // namespace

// The first matching row wins, so EAGAIN and EWOULDBLOCK may share a value without harm. An errno
// without a row comes back unchanged and is later printed as its own number.
int sock_code_from_errno(int error) {
  for (const auto &pair : kErrnoCodes)
    if (pair[0] == error) return pair[1];
  return error;
}

void sock_set_error_code(int code) {
  g_sock_last_error = nullptr;
  // Interrupted and would-block are normal on a non-blocking socket, so they leave the string
  // null.
  if (code == 10004 || code == 10035) return;
  for (const ErrorName &e : kErrorNames)
    if (e.code == code) {
      g_sock_last_error = e.name;
      return;
    }
  snprintf(s_error_number, sizeof s_error_number, "%d", code);
  g_sock_last_error = s_error_number;
}

// Call it straight after the failing call, since any library call in between may change errno.
// ENOMEM, for example, becomes 8 and then "WSA_NOT_ENOUGH_MEMORY".
void sock_set_last_error(void) { sock_set_error_code(sock_code_from_errno(errno)); }

// Returns 1 with the address filled, or 0. Failures here leave g_sock_last_error null, and a
// failed lookup leaves family and port already set, so go by the return value alone. The lookup
// may block on a name server, although the sockets do not.
int sock_resolve(SockAddress *address, const char *text, int default_port) {
  sock_startup();
  g_sock_last_error = nullptr;
  if (!address) return 0;
  memset(address, 0, sizeof *address);
  address->length = sizeof(sockaddr_in);
  if (!text) return 0;

  const size_t n = strlen(text);
  // A private copy, because the port is cut off by writing a terminator over the colon and `text`
  // is const.
  char *host = static_cast<char *>(mem_alloc(n + 1));
  if (!host) return 0;
  memcpy(host, text, n + 1);
  long long port = default_port;
  if (char *colon = strrchr(host, ':')) {
    // "%d" semantics: optional space and sign, then at least one digit.
    char *end = nullptr;
    const long long v = strtoll(colon + 1, &end, 10);
    // True once a number was read: "host:2000" gives "host" and 2000, and "host:20ab" gives 20.
    // With "host:abc" nothing is cut, so the whole text is looked up with the default port.
    if (end != colon + 1) {
      *colon = 0;
      port = v;
    }
  }
  address->addr.sin_family = AF_INET;
  // Stored in network byte order, as the kernel delivers a sender's port, so sock_address_equal
  // can compare the raw fields.
  address->addr.sin_port = htons(uint16_t(port & 0xffff));

  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo *found = nullptr;
  const int rc = getaddrinfo(host, nullptr, &hints, &found);
  // Freed before the result is tested, so both ways out release it.
  mem_free(host);
  if (rc != 0 || !found) {
    if (found) freeaddrinfo(found);
    return 0;
  }
  // Takes the first address found. The cast holds because the hints allow AF_INET results only.
  address->addr.sin_addr = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return 1;
}

int sock_open_udp(void) {
  sock_startup();
  g_sock_last_error = nullptr;
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s < 0) {
    sock_set_last_error();
    return -1;
  }
  const int flags = fcntl(s, F_GETFL, 0);
  // The flags are read first so that O_NONBLOCK is added to them instead of replacing them.
  if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0) {
    // Recorded before close, which could overwrite errno.
    sock_set_last_error();
    close(s);
    return -1;
  }
  return s;
}

// Returns the bytes sent, or -1.
int sock_send(int socket, const void *data, int length, const SockAddress *to) {
  g_sock_last_error = nullptr;
  if (!data || length < 0 || !to) {
    // 10014 is reported as "WSAEFAULT", without the socket being touched.
    sock_set_error_code(10014);
    return -1;
  }
  // The record's own length, never beyond the address it holds.
  socklen_t tolen = to->length < 0 ? 0 : socklen_t(to->length);
  if (tolen > sizeof to->addr) tolen = sizeof to->addr;
  const ssize_t r = sendto(socket, data, size_t(length), 0,
                           reinterpret_cast<const sockaddr *>(&to->addr), tolen);
  if (r < 0) {
    sock_set_last_error();
    return -1;
  }
  return int(r);
}

// Returns the datagram's length, where 0 is a valid empty datagram, or -1. `from` may be null and
// is written only on success.
int sock_recv(int socket, void *buffer, int size, SockAddress *from) {
  g_sock_last_error = nullptr;
  if (!buffer || size < 0) {
    sock_set_error_code(10014);
    return -1;
  }
  sockaddr_in sender{};
  socklen_t fromlen = sizeof sender;
  // MSG_TRUNC gives the datagram's real length, so an oversized one is seen.
  const ssize_t r = recvfrom(socket, buffer, size_t(size), MSG_TRUNC,
                             reinterpret_cast<sockaddr *>(&sender), &fromlen);
  if (r < 0) {
    sock_set_last_error();
    return -1;
  }
  // A 1500-byte datagram read into 1024 bytes gives r = 1500 and fails as "WSAEMSGSIZE". It is
  // already off the queue, and the buffer holds its first 1024 bytes.
  if (r > size) {
    sock_set_error_code(10040);
    return -1;
  }
  if (from) {
    memset(from, 0, sizeof *from);
    from->length = int32_t(fromlen);
    from->addr = sender;
  }
  return int(r);
}

int sock_close(int socket) { return close(socket); }

// Resets only the flag; open sockets stay open and need sock_close.
void sock_cleanup(void) { g_sock_started = 0; }

// Compares family, port and host but not the length field. A null on either side is unequal, even
// to another null.
int sock_address_equal(const SockAddress *a, const SockAddress *b) {
  if (!a || !b) return 0;
  return a->addr.sin_family == b->addr.sin_family && a->addr.sin_port == b->addr.sin_port &&
         a->addr.sin_addr.s_addr == b->addr.sin_addr.s_addr;
}
