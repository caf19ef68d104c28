// What the picking edits share with the tick's drags.
#pragma once

// Lays a copy of source_billboard (height, offset, aspect, texture and tint)
// on the ground at the world point and makes it last_billboard; the new
// index, or -1 when the source is not valid or the table can't grow.
int editor_copy_source_billboard(float world_x, float world_z);
