// Runtime defaults every program of the sanitizer build carries, under
// whatever ASAN_OPTIONS the caller sets (the caller's options still win).
//
// intercept_tls_get_addr=0: on this glibc a thread's dynamic TLS block (a
// dlopen'ed library's thread storage, such as the GL driver's compiler
// touches on the drawing thread) is a plain heap chunk, reached through the
// thread's TLS table like any other. The runtime's own tracking of those
// blocks guesses their size from the 16 bytes before the block; when a block
// starts 16 bytes into a page it reads the allocator's chunk header as that
// size and start, and the leak check at exit scans from a near-null address:
// "Tracer caught signal 11". Without the tracking the blocks are still
// scanned as heap, so no leak goes unseen.
extern "C" __attribute__((visibility("default"), no_sanitize("address", "undefined"))) const char *
__asan_default_options(void)
{
  return "intercept_tls_get_addr=0";
}
