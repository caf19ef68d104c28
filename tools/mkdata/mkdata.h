// The sample-data maker's writers, one file per kind of data. Each returns 1
// on success, 0 after printing why it failed.
#pragma once
#include <string>

int mkdata_make_dir(const std::string &path);
