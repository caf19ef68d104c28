// The editor's one-shot operations whose code is not linked in yet: the
// panel and the keys call them through these pointers, NULL doing nothing.
// Each entry goes, and its caller calls the function itself, once that
// code is in.
#pragma once

struct Decal;

struct EditorPendingOps {
  void (*delete_decals)(float world_x, float world_z, float radius);
  void (*group_decals)(float world_x, float world_z, int toggle, float radius);
  void (*decal_place)(int mode, float world_x, float world_z);
  void (*decal_group_transform)(const Decal *old_anchor, const Decal *new_anchor, float scale);
};

extern EditorPendingOps g_editor_pending;
