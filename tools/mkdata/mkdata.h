// The sample-data maker's writers, one file per kind of data. Each returns 1
// on success, 0 after printing why it failed.
#pragma once
#include <string>

int mkdata_make_dir(const std::string &path);
// Packs "zzzz.saf" (the list of what goes in is in mkdata_saf.cpp); runs
// last, as it moves files the other writers made into the archive.
int mkdata_write_saf(const std::string &dir);
