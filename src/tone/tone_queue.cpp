/*
 * Empties the tone queue in one step.
 */
#include "tone/tone_queue.h"

namespace zb {

void ToneQueue::clear() {
  // Old ring bytes stay until push overwrites them.
  read_ = write_ = count_ = 0;
  pending_ = 0;
}

}  // namespace zb
