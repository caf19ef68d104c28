// The editor's one-shot operations whose code is not linked in yet: the
// panel and the keys call them through these pointers, NULL doing nothing.
// Each entry goes, and its caller calls the function itself, once that
// code is in.
#pragma once

struct EditorPendingOps {
  void (*gradient_copy)(void);
  void (*gradient_from_terrain)(void);
  void (*snap_object_to_gradient)(void);
};

extern EditorPendingOps g_editor_pending;
