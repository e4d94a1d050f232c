/* Test-only reader of the constraint matrix A of a fixed-format MPS file,
 * plain or gzip-compressed: the ROWS section names the rows (free rows, the
 * objective among them, are left out) and the COLUMNS section gives the
 * entries.  Bounds, right-hand sides and ranges are not read.  Used by the
 * LU tests and the LU benchmark until the library reads problem files. */
#ifndef KORVA_TESTS_MPS_COLUMNS_H
#define KORVA_TESTS_MPS_COLUMNS_H

#include <zlib.h>

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace mpstest {

/* A by columns: column j holds sub/val[ptr[j] .. ptr[j+1]). */
struct ColMat {
  int m = 0, n = 0;
  std::vector<int> ptr, sub;
  std::vector<double> val;
  long nnz() const { return (long)sub.size(); }
};

inline std::string field(const char *line, size_t len, size_t from, size_t to) {
  if (len <= from) return "";
  std::string s(line + from, std::min(len, to) - from);
  size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(" \r\n\t");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

/* Reads A of the file; false when it cannot be opened or is malformed. */
inline bool read_columns(const std::string &path, ColMat *a) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return false;
  std::unordered_map<std::string, int> rows, cols;
  std::vector<std::vector<std::pair<int, double>>> colv;
  char buf[512];
  enum { NONE, ROWS, COLUMNS } sec = NONE;
  bool ok = true;
  while (gzgets(f, buf, sizeof buf)) {
    size_t len = strlen(buf);
    while (len && (buf[len - 1] == '\n' || buf[len - 1] == '\r')) buf[--len] = 0;
    if (len == 0 || buf[0] == '*') continue;
    if (buf[0] != ' ') {
      std::string head = field(buf, len, 0, 12);
      if (head.rfind("ROWS", 0) == 0)
        sec = ROWS;
      else if (head.rfind("COLUMNS", 0) == 0)
        sec = COLUMNS;
      else if (head.rfind("NAME", 0) == 0)
        sec = NONE;
      else
        break; /* RHS, RANGES, BOUNDS, ENDATA */
      continue;
    }
    if (sec == ROWS) {
      std::string type = field(buf, len, 1, 3), name = field(buf, len, 4, 12);
      if (type != "N") {
        int k = (int)rows.size();
        rows.emplace(name, k);
      }
    } else if (sec == COLUMNS) {
      if (std::string(buf).find("'MARKER'") != std::string::npos) continue;
      std::string cname = field(buf, len, 4, 12);
      auto it = cols.find(cname);
      if (it == cols.end()) {
        it = cols.emplace(cname, (int)colv.size()).first;
        colv.emplace_back();
      }
      for (size_t at : {14u, 39u}) {
        std::string rname = field(buf, len, at, at + 8);
        if (rname.empty()) continue;
        std::string num = field(buf, len, at + 10, at + 22);
        auto r = rows.find(rname);
        if (r == rows.end()) continue; /* the objective */
        char *end = nullptr;
        double v = strtod(num.c_str(), &end);
        if (num.empty() || (end && *end)) {
          ok = false;
          break;
        }
        if (v != 0.0) colv[it->second].push_back({r->second, v});
      }
    }
  }
  gzclose(f);
  if (!ok || rows.empty() || colv.empty()) return false;
  a->m = (int)rows.size();
  a->n = (int)colv.size();
  a->ptr.assign(1, 0);
  a->sub.clear();
  a->val.clear();
  for (auto &c : colv) {
    for (auto &e : c) {
      a->sub.push_back(e.first);
      a->val.push_back(e.second);
    }
    a->ptr.push_back((int)a->sub.size());
  }
  return true;
}

}  // namespace mpstest

#endif
