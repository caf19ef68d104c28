// Collision shapes: sets of spheres read from ".shp" files, cached by name
// for the whole run and handed out as private copies that their owners
// rewrite in world coordinates every tick.
#pragma once

// One sphere, in file order. Centre in the owner's body frame, feet. A
// contact between two spheres takes the smaller of each contact parameter.
struct ShapeSphere {
  float centre[3];
  float radius;
  float friction;
  float stiffness;
  float damping;
};

// One heap block: this header, the spheres, then the name.
struct CollisionShape {
  char *name;
  int sphere_count;                // 0..SHAPE_MAX_SPHERES
  ShapeSphere *spheres;
  CollisionShape *source;          // a copy's cached shape; NULL when cached
  float bounding_radius;           // max |centre| + radius; 0 without spheres
  // The pose (position, rotation rows) a copy's spheres were last placed
  // at, valid when placed is 1, so the same pose is not placed again.
  int placed;
  float placed_pose[12];
};

constexpr int SHAPE_MAX_SPHERES = 65536;

// ".shp" text: the sphere count, then per sphere "x y z" and "radius
// friction stiffness damping". A file that is missing, short, or holds a
// count below 0 or above SHAPE_MAX_SPHERES gives NULL and is not cached.

// The cached shape (exact name match), loading it on first use; or NULL.
CollisionShape *shape_load(const char *name);
// A new private copy (release with mem_free; the cache outlives it), or NULL.
CollisionShape *shape_copy(const char *name);
const char *shape_get_name(const CollisionShape *shape);
float shape_get_bounding_radius(const CollisionShape *shape);
// 1 and sphere i's centre and radius for 0 <= i < sphere_count; otherwise 0
// and the outputs are left untouched.
int shape_get_sphere(const CollisionShape *shape, int i, float centre[3], float *radius);
// At exit: frees every cached shape and the cache.
void shape_free_all(void);

// ---- The fixed bike and rider shapes of online play ------------------------

// 1 when the seven fixed shape files digest to one of the accepted sets;
// the network client refuses to connect while it is 0.
extern int g_fixed_files_ok;
// Digests the seven files (see core/shape_fixed.h) in order into one
// RIPEMD-160 and sets g_fixed_files_ok. Missing files are skipped, so the
// digest then does not match. Call once at start-up, after vfs_startup.
void game_check_fixed_files(void);
// The 40 lowercase hex digits of that digest (out holds 41 bytes).
void shape_fixed_files_digest(char out[41]);
