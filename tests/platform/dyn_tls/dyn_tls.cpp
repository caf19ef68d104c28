// A library loaded at run time with thread storage of its own: each thread's
// block is allocated by the loader at the thread's first touch.
thread_local void *g_dyn_tls_slots[4];

extern "C" void *dyn_tls_block(void)
{
  return g_dyn_tls_slots;
}
