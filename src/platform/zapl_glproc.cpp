// GL extension entry points by name, from the driver SDL loaded for the
// window (in place of the system's own per-context lookup).
#include "platform/zapl_local.h"

void *zapl_gl_proc_address(const char *name)
{
  if (!name || !SDL_WasInit(SDL_INIT_VIDEO))
    return nullptr;
  return SDL_GL_GetProcAddress(name);
}
