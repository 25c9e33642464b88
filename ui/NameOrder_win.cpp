// Windows: StrCmpLogicalW, the comparison Explorer sorts file names by
// (digit runs by value, letter case ignored).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shlwapi.h>

#include <algorithm>
#include <numeric>
#include <string>

#include "ui/NameOrder.h"

namespace {
int Logical(const std::wstring& a, const std::wstring& b) { return StrCmpLogicalW(a.c_str(), b.c_str()); }
}  // namespace

namespace name_order_platform {

int ShellCompare(const QString& a, const QString& b) { return Logical(a.toStdWString(), b.toStdWString()); }

std::vector<int> ShellRanks(const std::vector<QString>& names) {
  // Converted once up front, since the sort and the ranking below compare the same names
  // repeatedly.
  std::vector<std::wstring> wide;
  wide.reserve(names.size());
  for (const QString& name : names) wide.push_back(name.toStdWString());
  std::vector<int> order(names.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return Logical(wide[size_t(a)], wide[size_t(b)]) < 0; });
  std::vector<int> ranks(names.size());
  // A name equal to its sorted predecessor takes that one's rank, any other its own sorted
  // position: "b", "a", "A" sort as 1, 2, 0 and get ranks 2, 0, 0. Walking in sorted order means
  // the predecessor's rank is already set.
  for (size_t i = 0; i < order.size(); ++i)
    ranks[size_t(order[i])] =
        i > 0 && Logical(wide[size_t(order[i - 1])], wide[size_t(order[i])]) == 0 ? ranks[size_t(order[i - 1])] : int(i);
  return ranks;
}

}  // namespace name_order_platform
