// What the brushes share with the other stroke tools of the editor.
#pragma once

// Distance from p to the stroke segment from a to b; a zero-length segment
// measures from b.
float editor_distance_to_segment(float px, float pz, float ax, float az, float bx, float bz);
// Grid index at or below (floor) and at or above (ceil) a world coordinate;
// far-off and NaN points stay within int so the clamps that follow hold.
int editor_floor_cell(float w, float cell);
int editor_ceil_cell(float w, float cell);
