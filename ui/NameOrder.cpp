/*
 * Orders names by the platform's shell comparison and settles its ties by the raw text, so
 * differently spelled names never compare equal.
 */
#include "ui/NameOrder.h"

#include <algorithm>
#include <numeric>

int NameOrder::Compare(const QString& a, const QString& b) const {
  const int c = name_order_platform::ShellCompare(a, b);
  if (c != 0) return c;
  return a.compare(b);
}

std::vector<int> NameOrder::SortedOrder(const std::vector<QString>& names, const std::vector<bool>& folders) const {
  const std::vector<int> ranks = name_order_platform::ShellRanks(names);
  std::vector<int> order(names.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    if (folders[size_t(a)] != folders[size_t(b)]) return bool(folders[size_t(a)]);
    if (ranks[size_t(a)] != ranks[size_t(b)]) return ranks[size_t(a)] < ranks[size_t(b)];
    const int raw = names[size_t(a)].compare(names[size_t(b)]);
    // Identical names fall back to their input position, so the order is total and std::sort has
    // just one possible result.
    return raw != 0 ? raw < 0 : a < b;
  });
  return order;
}
