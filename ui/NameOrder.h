// The file manager's name order, shared by the folder tree and the photo
// list.
#pragma once

#include <vector>
#include <QString>

// The shell's comparison of two names, one body per platform
// (NameOrder_<desktop>.cpp): numeric ("IMG_2" < "IMG_10") and
// case-insensitive. Linux: QCollator on an explicit Chinese locale (Qt
// ignores numeric mode on the C locale, which is what CI runs with).
// Windows: StrCmpLogicalW, the comparison Explorer sorts by.
class NameOrder {
 public:
  // Negative, zero or positive; names the shell finds equal are ordered by
  // their code points, so only equal texts compare equal.
  int Compare(const QString& a, const QString& b) const;
  // Permutation that sorts the entries folders first, then by name; names
  // the shell finds equal keep a stable order by their code points.
  std::vector<int> SortedOrder(const std::vector<QString>& names, const std::vector<bool>& folders) const;
};

namespace name_order_platform {
// The shell's comparison: negative, zero (equal to the shell) or positive.
int ShellCompare(const QString& a, const QString& b);
// Each name's rank in the shell's order, equal names equal ranks.
std::vector<int> ShellRanks(const std::vector<QString>& names);
}  // namespace name_order_platform
