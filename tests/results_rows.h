// The rider rows of an "@results.txt": number, laps, race time, best lap
// and the lap it was set in; the header and column titles skipped.
#pragma once
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace results_test {

struct Row {
  std::string number;
  int laps = 0, blap = 0;
  double total = 0, best = 0;
};

// Stops at the first line that is not a rider row (the blank line before
// the lap table); 0 rows when the text is no results file.
inline std::vector<Row> read_rows(const std::string &text)
{
  std::vector<Row> rows;
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);   // header
  std::getline(in, line);   // column titles
  while (std::getline(in, line) && line.size() > 2) {
    char number[8] = {}, model[32] = {};
    Row r;
    int tm, ts, tms, bm, bs, bms;
    if (std::sscanf(line.c_str(), " %7s | %31s | %d | %d:%d.%d | %d | %d:%d.%d", number, model, &r.laps,
                    &tm, &ts, &tms, &r.blap, &bm, &bs, &bms) != 10)
      break;
    r.number = number;
    r.total = tm * 60 + ts + tms / 1000.0;
    r.best = bm * 60 + bs + bms / 1000.0;
    rows.push_back(r);
  }
  return rows;
}

// "m:ss.mmm" of a time in seconds, as the results table prints it.
inline std::string clock_text(double seconds)
{
  const int ms = (int)(seconds * 1000 + 0.5);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d:%02d.%03d", ms / 60000, ms / 1000 % 60, ms % 1000);
  return buf;
}

}  // namespace results_test
