// Baseline: the counter read through synchronised std::cin into a static array of 300,005
// slots, with the staircase in a std::set. Serves at most 300,004 values.
#include <iostream>
#include <set>

long long n, ans, arr[300005];
bool zero;
std::set<long long> s;

int main() {
  std::cin >> n;
  for (long long i = 1; i <= n; ++i) {
    std::cin >> arr[i];
    if (arr[i] == 0) zero = true;
  }
  ans = zero ? n - 1 : n;
  for (long long i = 1; i <= n; ++i) {
    while (!s.empty() && *s.rbegin() > arr[i]) s.erase(std::prev(s.end()));
    if (!s.empty() && *s.rbegin() == arr[i]) --ans;
    s.insert(arr[i]);
  }
  std::cout << ans << "\n";
  return 0;
}
