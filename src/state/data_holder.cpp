/*
 * Makes the game state on first use, and again after swapInstance leaves none.
 */
#include "state/data_holder.h"

std::unique_ptr<DataHolder> DataHolder::instance;

DataHolder& DataHolder::getInstance() {
  if (!instance) instance.reset(new DataHolder());
  return *instance;
}
