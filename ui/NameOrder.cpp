#include "ui/NameOrder.h"

#include <algorithm>
#include <numeric>
#include <QCollatorSortKey>
#include <QLocale>

NameOrder::NameOrder() : collator_(QLocale(QLocale::Chinese, QLocale::China)) {
  collator_.setNumericMode(true);
  collator_.setCaseSensitivity(Qt::CaseInsensitive);
}

int NameOrder::Compare(const QString& a, const QString& b) const {
  const int c = collator_.compare(a, b);
  if (c != 0) return c;
  return a.compare(b);
}

std::vector<int> NameOrder::SortedOrder(const std::vector<QString>& names, const std::vector<bool>& folders) const {
  // One sort key per name: comparing keys is a memcmp, far cheaper than
  // collating the two strings on every comparison.
  std::vector<QCollatorSortKey> keys;
  keys.reserve(names.size());
  for (const QString& name : names) keys.push_back(collator_.sortKey(name));
  std::vector<int> order(names.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    if (folders[size_t(a)] != folders[size_t(b)]) return bool(folders[size_t(a)]);
    const int c = keys[size_t(a)].compare(keys[size_t(b)]);
    if (c != 0) return c < 0;
    const int raw = names[size_t(a)].compare(names[size_t(b)]);
    return raw != 0 ? raw < 0 : a < b;
  });
  return order;
}
