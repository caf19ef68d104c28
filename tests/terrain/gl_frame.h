// The frame the window tests draw into: a square viewport cleared to
// magenta (a colour nothing in the sample data has), depth on, a 90 degree
// view, identity modelview; and the read-back of what was drawn.
#pragma once
#include <GL/gl.h>

#include <vector>

inline void gl_test_begin_frame(int size) {
  glViewport(0, 0, size, size);
  glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(-0.1, 0.1, -0.1, 0.1, 0.1, 10000.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

inline std::vector<unsigned char> gl_test_read_frame(int size) {
  std::vector<unsigned char> px((size_t)size * size * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, size, size, GL_RGB, GL_UNSIGNED_BYTE, px.data());
  return px;
}
