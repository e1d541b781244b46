// Independent reference: the reentrant qhull library (tests only).
extern "C" {
#include <libqhull_r/qhull_ra.h>
}

#include <vector>

#include "hull_checks.h"

namespace qchull::testing {

double qhull_volume(std::span<const Point> pts) {
  std::vector<coordT> coords;
  coords.reserve(pts.size() * 3);
  for (const Point& p : pts) coords.insert(coords.end(), p.begin(), p.end());
  qhT qh_storage;
  qhT* qh = &qh_storage;
  QHULL_LIB_CHECK
  qh_zero(qh, stderr);
  char flags[] = "qhull FA";
  const int code = qh_new_qhull(qh, 3, static_cast<int>(pts.size()), coords.data(), False, flags,
                                nullptr, stderr);
  double vol = code == 0 ? qh->totvol : -1.0;
  qh_freeqhull(qh, !qh_ALL);
  int curlong = 0, totlong = 0;
  qh_memfreeshort(qh, &curlong, &totlong);
  return vol;
}

}  // namespace qchull::testing
