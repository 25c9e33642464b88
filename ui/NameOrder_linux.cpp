// Linux: the collator of the Chinese locale in numeric, case-insensitive
// mode.
#include <algorithm>
#include <numeric>
#include <QCollator>
#include <QCollatorSortKey>
#include <QLocale>

#include "ui/NameOrder.h"

namespace {
const QCollator& Collator() {
  // Per thread: a QCollator is not to be shared between threads.
  thread_local const QCollator collator = [] {
    QCollator c(QLocale(QLocale::Chinese, QLocale::China));
    c.setNumericMode(true);
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
  }();
  return collator;
}
}  // namespace

namespace name_order_platform {

int ShellCompare(const QString& a, const QString& b) { return Collator().compare(a, b); }

std::vector<int> ShellRanks(const std::vector<QString>& names) {
  // One sort key per name: comparing keys is a memcmp, far cheaper than
  // collating the two strings on every comparison.
  std::vector<QCollatorSortKey> keys;
  keys.reserve(names.size());
  for (const QString& name : names) keys.push_back(Collator().sortKey(name));
  std::vector<int> order(names.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int a, int b) { return keys[size_t(a)].compare(keys[size_t(b)]) < 0; });
  std::vector<int> ranks(names.size());
  for (size_t i = 0; i < order.size(); ++i)
    ranks[size_t(order[i])] =
        i > 0 && keys[size_t(order[i - 1])].compare(keys[size_t(order[i])]) == 0 ? ranks[size_t(order[i - 1])] : int(i);
  return ranks;
}

}  // namespace name_order_platform
