// The seven fixed bike and rider shape files and the digests of the accepted
// sets of them. Online play needs every rider to collide alike, so the game
// checks these at start-up; tools/mkdata writes the project's own set, and
// a test keeps the table in step with what it writes.
#pragma once

constexpr int SHAPE_FIXED_FILE_COUNT = 7;

// Digested in this order, all into one RIPEMD-160.
constexpr const char *SHAPE_FIXED_FILES[SHAPE_FIXED_FILE_COUNT] = {
  "@generic_frame.shp", "@generic_fork_upper.shp", "@generic_fork_lower.shp",
  "@generic_swingarm.shp", "@front_wheel.shp", "@rear_wheel.shp", "@generic_rider.shp",
};

// Lowercase hex digests of the accepted sets: the files tools/mkdata writes.
constexpr int SHAPE_FIXED_DIGEST_COUNT = 1;
constexpr const char *SHAPE_FIXED_DIGESTS[SHAPE_FIXED_DIGEST_COUNT] = {
  "d021d40e62dbc01aaf30ab4799d82f9e195b98fd",
};
