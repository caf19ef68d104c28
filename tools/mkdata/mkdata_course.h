// The ground of a sample track laid along its course: which course point is
// nearest to each point of a grid, the packed and shaped surface there, the
// tiles and the objects that edge it.
#pragma once
#include <string>
#include <vector>

#include "mkdata/mkdata.h"

constexpr double MKDATA_COURSE_HALF = 12.0;   // ft of packed dirt each side of the centre line
constexpr double MKDATA_COURSE_EDGE = 16.0;   // ft to where the grass is whole

// For an n x n grid of points (origin + (i, j) * spacing): the nearest
// course point within reach (-1 when none) and the offset from it to the
// left of the heading (negative to the right).
struct MkdataCourseField {
  int n = 0;
  std::vector<int> nearest;
  std::vector<float> offset;
};
MkdataCourseField mkdata_course_field(const std::vector<MkdataCoursePoint> &course, int n,
                                      double origin, double spacing, double reach);

// How far the packed surface lies below the grass at offset d: 0.4 ft
// across the dirt, rising to 0 at the edge.
double mkdata_course_carve(double d);

// The tile of a cell whose centre lies at offset d from its nearest course
// point (or off the course): 0 dirt, 3 dirt-grass edge, 1 grass.
unsigned char mkdata_course_tile(bool near, double d);

// The jump track's gates, start and lap lists (the text of "timing_gates").
std::string mkdata_woods_gates_text();
// Its ground at a grid point, from the course point nearest to it and the
// offset (near false: the open field).
double mkdata_woods_height(double x, double z, const MkdataCoursePoint *c, double d);

// Billboards and statues along both edges of the course, as lines of the
// "billboards" and "statues" files, in the folder's images.
std::string mkdata_course_billboards(const std::vector<MkdataCoursePoint> &course, const char *folder);
std::string mkdata_course_statues(const std::vector<MkdataCoursePoint> &course, const char *folder);
