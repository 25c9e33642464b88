// The file manager's name order, shared by the folder tree and the photo
// list.
#pragma once

#include <vector>
#include <QCollator>
#include <QString>

// Numeric ("IMG_2" < "IMG_10") and case-insensitive. Built on an explicit
// locale because Qt ignores numeric mode on the C locale, which is what CI
// runs with.
class NameOrder {
 public:
  NameOrder();
  int Compare(const QString& a, const QString& b) const;
  // Permutation that sorts the entries folders first, then by name; names
  // the collator finds equal keep a stable order by their code points.
  std::vector<int> SortedOrder(const std::vector<QString>& names, const std::vector<bool>& folders) const;

 private:
  QCollator collator_;
};
