#include "moments/guard.h"

namespace quintarel {

GuardCounts guard_counts;

}  // namespace quintarel
